import { defineStore } from "pinia";
import { ref, watch } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import { useAccountsStore } from "./accounts";

// Changes of the account list come in bursts (a reload after each of several added profiles): the servers
// are asked once the list has been still for this long.
const SETTLE_MS = 100;

export const useYggdrasilServersStore = defineStore("yggdrasil_servers", () => {
  // api_root → the server's metadata.
  const serverList = ref<Record<string, unknown>>({});
  const accounts = useAccountsStore();

  async function refresh(): Promise<void> {
    const roots = [...new Set(accounts.yggdrasil.map((a) => a.api_root))];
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

  // The `meta.serverName` a server gave for itself, when it gave a text.
  function serverName(apiRoot: string): string | null {
    const meta = (serverList.value[apiRoot] as { meta?: { serverName?: unknown } } | undefined)?.meta;
    return typeof meta?.serverName === "string" && meta.serverName ? meta.serverName : null;
  }

  let timer: ReturnType<typeof setTimeout> | undefined;
  watch(
    () => accounts.yggdrasil,
    () => {
      clearTimeout(timer);
      timer = setTimeout(() => void refresh(), SETTLE_MS);
    },
    { deep: true, immediate: true },
  );

  return { serverList, refresh, serverName };
});
