import { defineStore } from "pinia";
import { computed, ref } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import { exactCopy } from "../exactJson";
import { isErrorRecord } from "../ipc";
import { coalescedByKey } from "../shared/coalesce";
import { latestOnly } from "../shared/latest";
import { storage, type SortMode } from "../storage";
import type { Instance, InstanceConfig, InstanceSort } from "../types";

export const STARRED = "starred";

export function isStarred(instance: Instance): boolean {
  return instance.config.group?.includes(STARRED) ?? false;
}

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
  console.info(`No instances listed: ${describeForLog(e)}`);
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

  // Changes of an instance's configuration not yet on disk, by id. A list loaded meanwhile still shows them,
  // so a reload never puts back an older text the player already replaced.
  const unsaved = new Map<string, InstanceConfig>();
  const saves = coalescedByKey<string>(
    async (id) => {
      const config = unsaved.get(id);
      if (!config) return;
      await call("plugin:instance|cmd_update_instance", { config, id });
      // Only once nothing newer was asked for meanwhile is the disk up to date.
      if (unsaved.get(id) === config) unsaved.delete(id);
    },
    (id, e) => {
      unsaved.delete(id);
      console.error(`Could not save instance ${id}: ${describeForLog(e)}`);
    },
  );

  // Saves an instance's configuration. Quick changes (typing) are coalesced per instance: one save is on its
  // way at a time and the next carries the latest state, so the file ends with the last text.
  function updateInstance(id: string, config: InstanceConfig): Promise<void> {
    const copy = exactCopy(config);
    unsaved.set(id, copy);
    const listed = instances.value.find((i) => i.id === id);
    if (listed) {
      listed.config = exactCopy(copy);
      // A new list, so views that read the plain records (the instance list) see the change too.
      instances.value = [...instances.value];
    }
    saves.request(id);
    return saves.settled(id);
  }

  function withUnsaved(list: Instance[]): Instance[] {
    for (const i of list) {
      const pending = unsaved.get(i.id);
      if (pending) i.config = exactCopy(pending);
    }
    return list;
  }

  // Answers of an older load may come after those of a newer one; only the newest counts.
  const loads = latestOnly();
  async function loadInstances(): Promise<void> {
    await loads.run(
      () => call("plugin:instance|cmd_list_instances", { sortBy: sort.value }).catch(emptyWithoutFolder),
      (list) => {
        instances.value = withUnsaved(list);
        ensureCurrentInstanceAvailable();
      },
    );
  }

  // Stars or unstars an instance (the group "starred"), then lists again.
  async function toggleStar(instance: Instance): Promise<void> {
    const group = (instance.config.group ?? []).filter((g) => g !== STARRED);
    if (!isStarred(instance)) group.push(STARRED);
    await updateInstance(instance.id, { ...instance.config, group });
    await loadInstances();
  }

  // Play time in seconds, worked out once per instance for the page's life (it reads the game's logs), also
  // when that failed: asking again on every visit of the game page would fail the same way each time. An
  // instance never launched has no logs folder, which the launcher answers with `Io`: no play time yet.
  const playtimes = ref<Record<string, number>>({});
  const playtimeAsked = new Set<string>();
  function loadPlaytime(id: string): void {
    if (playtimeAsked.has(id)) return;
    playtimeAsked.add(id);
    call("plugin:instance|cmd_calculate_playtime", { id }).then(
      (seconds) => (playtimes.value[id] = seconds),
      (e: unknown) => {
        if (isErrorRecord(e) && e.kind === "Io") return;
        console.warn(`Could not work out the play time of ${id}: ${describeForLog(e)}`);
      },
    );
  }

  async function setSort(next: InstanceSort): Promise<void> {
    sort.value = next;
    const mode = (Object.keys(SORT_BY) as SortMode[]).find((m) => SORT_BY[m] === next);
    if (mode) storage.setSortMode(mode);
    await loadInstances();
  }

  return {
    instances,
    sort,
    currentInstanceId,
    currentInstance,
    playtimes,
    loadInstances,
    setSort,
    setCurrentInstance,
    ensureCurrentInstanceAvailable,
    updateInstance,
    instanceSaved: saves.settled,
    toggleStar,
    loadPlaytime,
  };
});
