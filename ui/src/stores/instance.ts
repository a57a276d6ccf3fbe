import { defineStore } from "pinia";
import { computed, ref } from "vue";

import { call } from "../commands";
import { errorText } from "../errors";
import { isErrorRecord } from "../ipc";
import { latestOnly } from "../shared/latest";
import { storage, type SortMode } from "../storage";
import type { Instance, InstanceSort } from "../types";

export const SORT_BY: Record<SortMode, InstanceSort> = {
  name: "Name",
  version: "Version",
  playtime: "Playtime",
  lastplay: "LastPlayed",
};

// The launcher answers `Io` when it cannot read the instances folder, which on a fresh data root does not exist
// until the first instance is made: that is an empty list, not a failure to show or log as one.
function emptyWithoutFolder(e: unknown): Instance[] {
  if (!isErrorRecord(e) || e.kind !== "Io") throw e;
  console.info(`No instances listed: ${errorText(e)}`);
  return [];
}

export const useInstanceStore = defineStore("instance", () => {
  const instances = ref<Instance[]>([]);
  const sort = ref<InstanceSort>(SORT_BY[storage.sortMode()]);
  const currentInstanceId = ref<string | null>(null);
  const currentInstance = computed(() => instances.value.find((i) => i.id === currentInstanceId.value) ?? null);

  function setCurrentInstance(id: string | null): void {
    currentInstanceId.value = id;
    storage.setCurrentInstanceId(id);
  }

  // Keeps the current instance while it is listed, else the first one (or none) becomes current.
  function ensureCurrentInstanceAvailable(): void {
    const wanted = currentInstanceId.value ?? storage.currentInstanceId();
    const keep = instances.value.some((i) => i.id === wanted);
    setCurrentInstance(keep ? wanted : (instances.value[0]?.id ?? null));
  }

  // Answers of an older load may come after those of a newer one; only the newest counts.
  const loads = latestOnly();
  async function loadInstances(): Promise<void> {
    await loads.run(
      () => call("plugin:instance|cmd_list_instances", { sortBy: sort.value }).catch(emptyWithoutFolder),
      (list) => {
        instances.value = list;
        ensureCurrentInstanceAvailable();
      },
    );
  }

  async function setSort(next: InstanceSort): Promise<void> {
    sort.value = next;
    const mode = (Object.keys(SORT_BY) as SortMode[]).find((m) => SORT_BY[m] === next);
    if (mode) storage.setSortMode(mode);
    await loadInstances();
  }

  return { instances, sort, currentInstanceId, currentInstance, loadInstances, setSort, setCurrentInstance, ensureCurrentInstanceAvailable };
});
