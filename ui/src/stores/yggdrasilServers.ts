import { defineStore } from "pinia";
import { ref } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import { useAccountsStore } from "./accounts";

export const useYggdrasilServersStore = defineStore("yggdrasil_servers", () => {
  // api_root → the server's metadata.
  const serverList = ref<Record<string, unknown>>({});

  async function refresh(): Promise<void> {
    const roots = [...new Set(useAccountsStore().yggdrasil.map((a) => a.api_root))];
    const next: Record<string, unknown> = {};
    await Promise.all(
      roots.map(async (apiRoot) => {
        try {
          next[apiRoot] = await call("plugin:account|cmd_yggdrasil_get_server_info", { apiRoot });
        } catch (e) {
          console.debug(`Server information of ${apiRoot} is unavailable: ${describeForLog(e)}`);
        }
      }),
    );
    serverList.value = next;
  }

  return { serverList, refresh };
});
