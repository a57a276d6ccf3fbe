import { defineStore } from "pinia";
import { ref } from "vue";

import { call } from "../commands";
import { errorText } from "../errors";
import { createTask } from "../shared/task";
import type { UpdateChannel, UpdateInfo, UpdateProgress } from "../types";

export const useUpdateStore = defineStore("update", () => {
  const checking = ref(false);
  const updating = ref(false);
  const updateInfo = ref<UpdateInfo | null>(null);
  const progress = ref<UpdateProgress>({ phase: "checking" });
  const error = ref("");

  async function check(channel: UpdateChannel): Promise<void> {
    checking.value = true;
    error.value = "";
    updateInfo.value = null;
    try {
      updateInfo.value = await call("plugin:update|cmd_check_update", { channel });
    } catch (e) {
      error.value = errorText(e);
    } finally {
      checking.value = false;
    }
  }

  async function downloadAndInstall(channel: UpdateChannel): Promise<void> {
    updating.value = true;
    error.value = "";
    progress.value = { phase: "checking" };
    try {
      await createTask("selfUpdate", { channel }, (p) => (progress.value = p)).start();
    } catch (e) {
      error.value = errorText(e);
    } finally {
      updating.value = false;
    }
  }

  function cancel(): void {
    void call("plugin:update|cmd_cancel_update").catch((e: unknown) => console.error(e));
  }

  return { checking, updating, updateInfo, progress, error, check, downloadAndInstall, cancel };
});
