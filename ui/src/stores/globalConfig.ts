import { defineStore } from "pinia";
import { computed, type ComputedRef, type DeepReadonly, reactive, readonly, ref, watch } from "vue";

import { call } from "../commands";
import { describeForLog, errorText } from "../errors";
import { exactCopy, stringifyExact } from "../exactJson";
import { defaultConfig } from "../generated/records";
import { coalesced } from "../shared/coalesce";
import { refusal, type Refusal } from "../shared/widgets/wholeNumber";
import type { Config } from "../types";
import { NUMBER_SETTING_PATHS, NUMBER_SETTINGS, numberSettingOf, type NumberSettingPath, setNumberSetting } from "./numberSettings";

// The back end's own defaults, written out of its configuration record.
export { defaultConfig };

// Reads go through the fields by name (`store.language`, `store.appearance.palette`), which are read-only;
// every write goes through `store.config`, and every change is saved.
type Fields = { readonly [K in keyof Config]: ComputedRef<DeepReadonly<Config[K]>> };

export const useGlobalConfigStore = defineStore("global_config", () => {
  const config = reactive<Config>(defaultConfig());
  const view = readonly(config);
  const fields = Object.fromEntries(
    (Object.keys(config) as (keyof Config)[]).map((key) => [key, computed(() => view[key])]),
  ) as unknown as Fields;

  // Nothing is saved before the stored configuration was read: the defaults shown after a failed load must
  // not overwrite the player's file. Saves are coalesced (shared/coalesce.ts): the file always ends with the
  // latest state and saves leave in the order of the changes.
  let saved: string | null = null;
  // Shown by the settings page: the text of the last failed save (cleared by the next good one), and the
  // load error that keeps every change unsaved for this run.
  const saveError = ref("");
  const loadError = ref("");
  // The last number setting given a value it cannot hold, and why: the value was put back, so every save
  // still carries only what the launcher takes. Cleared by the next change the store keeps.
  const refused = ref<{ path: NumberSettingPath; refusal: Refusal } | null>(null);
  const saves = coalesced(
    async () => {
      await call("plugin:config|cmd_save_config", { config: exactCopy(config) });
      saveError.value = "";
    },
    // The error alone: the record holds the current account's tokens.
    (e) => {
      saveError.value = errorText(e);
      console.error(`Could not save the configuration: ${describeForLog(e)}`);
    },
  );

  // The number settings as last kept. A value the launcher itself stored is kept whatever it is: only a change
  // is checked.
  const kept = new Map<NumberSettingPath, unknown>();
  function keepNumbers(): void {
    for (const path of NUMBER_SETTING_PATHS) kept.set(path, numberSettingOf(config, path));
  }
  // Puts back every number setting changed to a value it cannot hold; whether all changes were kept.
  function refuseUnsavable(): boolean {
    let clean = true;
    for (const path of NUMBER_SETTING_PATHS) {
      const value = numberSettingOf(config, path);
      if (value === kept.get(path)) continue;
      const why = refusal(value, NUMBER_SETTINGS[path]);
      if (why) {
        setNumberSetting(config, path, kept.get(path));
        refused.value = { path, refusal: why };
        clean = false;
      } else {
        kept.set(path, value);
      }
    }
    return clean;
  }

  async function load(): Promise<void> {
    // What is read is the launcher's own: neither checked nor saved back.
    const before = saved;
    saved = null;
    try {
      const loaded = await call("plugin:config|cmd_load_config_file");
      // Taken in whole, not a watched change per key: the start waits for it.
      watching.pause();
      try {
        Object.assign(config, loaded);
      } finally {
        watching.resume();
      }
    } catch (e) {
      saved = before;
      loadError.value = errorText(e);
      throw e;
    }
    loadError.value = "";
    keepNumbers();
    saved = stringifyExact(config);
  }

  // Saves the current state again after a failed save.
  function retrySave(): void {
    if (saved !== null) saves.request();
  }

  const watching = watch(
    config,
    () => {
      if (saved === null) return;
      const clean = refuseUnsavable();
      const text = stringifyExact(config);
      if (text === saved) return;
      saved = text;
      if (clean) refused.value = null;
      saves.request();
    },
    { deep: true, flush: "sync" },
  );

  // Resolves once every change made so far has been saved (or its save has failed).
  const settled = (): Promise<void> => saves.settled();

  return { ...fields, config, load, settled, saveError, loadError, refused, retrySave };
});
