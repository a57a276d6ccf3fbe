import { defineStore } from "pinia";
import { ref } from "vue";

import { nextAccount } from "../accounts/accountOrder";
import { call } from "../commands";
import type { MicrosoftAccount, OfflineAccount, YggdrasilAccount } from "../types";
import { useGlobalConfigStore } from "./globalConfig";

export const useAccountsStore = defineStore("accounts", () => {
  const microsoft = ref<MicrosoftAccount[]>([]);
  const offline = ref<OfflineAccount[]>([]);
  const yggdrasil = ref<YggdrasilAccount[]>([]);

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

  return { microsoft, offline, yggdrasil, reloadFromFile, selectNextAccount };
});
