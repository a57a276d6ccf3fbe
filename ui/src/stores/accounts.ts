import { defineStore } from "pinia";
import { ref } from "vue";

import { call } from "../commands";
import type { Account, MicrosoftAccount, OfflineAccount, YggdrasilAccount } from "../types";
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

  // The first Microsoft account, else the first offline one, else the first Yggdrasil one becomes current.
  function selectNextAccount(): void {
    const config = useGlobalConfigStore();
    let next: Account | null = null;
    if (microsoft.value[0]) next = { type: "Microsoft", data: microsoft.value[0] };
    else if (offline.value[0]) next = { type: "Offline", data: offline.value[0] };
    else if (yggdrasil.value[0]) next = { type: "Yggdrasil", data: yggdrasil.value[0] };
    config.config.current_account = next;
  }

  return { microsoft, offline, yggdrasil, reloadFromFile, selectNextAccount };
});
