import { defineStore } from "pinia";
import { computed, ref } from "vue";

import { accountKey, allAccounts, nextAccount } from "../accounts/accountOrder";
import { call } from "../commands";
import type { Account, MicrosoftAccount, OfflineAccount, YggdrasilAccount } from "../types";
import { useGlobalConfigStore } from "./globalConfig";

export const useAccountsStore = defineStore("accounts", () => {
  const microsoft = ref<MicrosoftAccount[]>([]);
  const offline = ref<OfflineAccount[]>([]);
  const yggdrasil = ref<YggdrasilAccount[]>([]);

  const all = computed(() => allAccounts({ microsoft: microsoft.value, offline: offline.value, yggdrasil: yggdrasil.value }));
  // The current account as stored now, or null when the configuration names one that is gone.
  const current = computed<Account | null>(() => {
    const chosen = useGlobalConfigStore().config.current_account;
    if (!chosen) return null;
    const key = accountKey(chosen);
    return all.value.find((a) => accountKey(a) === key) ?? null;
  });

  async function reloadFromFile(): Promise<void> {
    const lists = await call("plugin:account|cmd_list_accounts");
    microsoft.value = lists.microsoft;
    offline.value = lists.offline;
    yggdrasil.value = lists.yggdrasil;
  }

  function selectNextAccount(): void {
    const lists = { microsoft: microsoft.value, offline: offline.value, yggdrasil: yggdrasil.value };
    useGlobalConfigStore().config.current_account = nextAccount(lists);
  }

  function select(account: Account): void {
    useGlobalConfigStore().config.current_account = { ...account };
  }

  // After an account was added: the list again, and a current account when there was none.
  async function afterAddition(): Promise<void> {
    await reloadFromFile();
    if (!useGlobalConfigStore().config.current_account) selectNextAccount();
  }

  return { microsoft, offline, yggdrasil, all, current, reloadFromFile, selectNextAccount, select, afterAddition };
});
