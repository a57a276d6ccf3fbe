import { defineStore } from "pinia";
import { computed, type ComputedRef, type DeepReadonly, reactive, readonly, watch } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import type { Config } from "../types";

// The launcher's defaults, shown until the stored configuration has loaded.
export function defaultConfig(): Config {
  return {
    auto_update: true,
    current_account: null,
    appearance: {
      palette_follow_system: true,
      palette: "Mocha",
      background_camera_move: true,
      background_parallax: true,
      background_image: null,
    },
    accessibility: {
      release_reminder: false,
      snapshot_reminder: false,
      change_game_language: true,
      disable_animations: false,
      high_contrast_mode: false,
    },
    language: null,
    update_channel: "stable",
    disabled_java_runtime: [],
    prefer_mojang_java: true,
    launch: {
      auto_memory: true,
      max_memory: 2048,
      server: null,
      width: 854,
      height: 480,
      fullscreen: false,
      extra_jvm_args: "",
      extra_mc_args: "",
      is_demo: false,
      ignore_invalid_minecraft_certificates: false,
      ignore_patch_discrepancies: false,
      extra_class_paths: "",
      gc: "G1",
      launcher_name: "Tovel_Launcher",
      wrap_command: "",
      execute_before_launch: "",
      execute_after_launch: "",
      skip_refresh_account: false,
      skip_check_files: false,
      quit_app_after_launch: false,
    },
    download: {
      max_connections: 100,
      max_download_speed: 0,
      mirror: { libraries: [], assets: [] },
      use_system_proxy: true,
    },
    music: {
      enabled: false,
      resume_on_startup: true,
      show_visualizer: true,
      pause_on_launch: false,
      main_volumn: 100,
      main_volumn_background: 25,
    },
  };
}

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
  // not overwrite the player's file. One save is on its way at a time; changes made meanwhile are merged into
  // the one save that follows it, which carries the state of the moment it leaves, so the file always ends
  // with the latest state and saves leave in the order of the changes.
  let saved: string | null = null;
  let pending = false;
  let running: Promise<void> | null = null;

  async function load(): Promise<void> {
    const loaded = await call("plugin:config|cmd_load_config_file");
    Object.assign(config, loaded);
    saved = JSON.stringify(config);
  }

  async function drain(): Promise<void> {
    while (pending) {
      pending = false;
      const snapshot = JSON.parse(JSON.stringify(config)) as Config;
      try {
        await call("plugin:config|cmd_save_config", { config: snapshot });
      } catch (e) {
        // The error alone: the record holds the current account's tokens.
        console.error(`Could not save the configuration: ${describeForLog(e)}`);
      }
    }
    running = null;
  }

  watch(
    config,
    () => {
      if (saved === null) return;
      const text = JSON.stringify(config);
      if (text === saved) return;
      saved = text;
      pending = true;
      running ??= drain();
    },
    { deep: true, flush: "sync" },
  );

  // Resolves once every change made so far has been saved (or its save has failed).
  function settled(): Promise<void> {
    return running ?? Promise.resolve();
  }

  return { ...fields, config, load, settled };
});
