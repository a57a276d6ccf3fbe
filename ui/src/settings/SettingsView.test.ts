// @vitest-environment happy-dom
import { mount, type VueWrapper } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { defaultConfig, useGlobalConfigStore } from "../stores/globalConfig";
import type { Config } from "../types";
import SettingsView from "./SettingsView.vue";

type Act = (w: VueWrapper) => Promise<unknown>;
const click =
  (sel: string): Act =>
  (w) =>
    w.get(sel).trigger("click");
const type =
  (sel: string, text: string): Act =>
  (w) =>
    w.get(sel).setValue(text);
const key =
  (sel: string, k: string): Act =>
  (w) =>
    w.get(`${sel} [role=slider]`).trigger("keydown", { key: k });
const s = (name: string) => `[data-setting="${name}"]`;

const JAVA = "/usr/lib/jvm/temurin-21/bin/java";

async function setup(start: Partial<Config> = {}, handlers = {}) {
  const saved: Config[] = [];
  fakeShell({
    "plugin:config|cmd_load_config_file": () => ({ ...defaultConfig(), ...start }),
    "plugin:config|cmd_save_config": ({ config }) => void saved.push(config as Config),
    "plugin:config|cmd_get_default_config": () => defaultConfig(),
    "plugin:config|cmd_set_background_image": () => "background.png",
    "plugin:config|cmd_remove_background_image": () => null,
    "plugin:dialog|open": () => "/home/player/Pictures/sky.png",
    "plugin:app|version": () => "1.4.2",
    "plugin:java-runtime|cmd_scan_java": () => ({
      runtimes: [
        { path: JAVA, java_home: null, major_version: 21, version: "21.0.2", vendor: "eclipse_adoptium", arch: "x64", is_jdk: true, is_managed: false, is_valid: true },
        { path: "/data/runtime/delta/bin/java", java_home: null, major_version: 17, version: "17.0.8", vendor: "microsoft", arch: "x64", is_jdk: false, is_managed: true, is_valid: true },
      ],
      groups: [],
    }),
    ...handlers,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const config = useGlobalConfigStore();
  await config.load().catch(() => {});
  const wrapper = mount(SettingsView, { global: { plugins: [pinia, createCatalogue()], components: { AppIcon } } });
  return { wrapper, saved, config };
}

const launch = (c: Partial<Config["launch"]>) => ({ launch: { ...defaultConfig().launch, ...c } });
const audio = (c: Partial<Config["music"]>) => ({ music: { ...defaultConfig().music, ...c } });

// Each control of every tab, the field it writes and the value saved.
const ROWS: [tab: string, control: string, act: Act, path: string, value: unknown, start?: Partial<Config>][] = [
  ["general", "language", type(s("language"), "de_de"), "language", "de_de"],
  ["general", "auto_update", click(s("auto_update")), "auto_update", false],
  ["general", "update_channel", type(s("update_channel"), "beta"), "update_channel", "beta"],
  ["launchOptions", "width", type(s("launch.width"), "1280"), "launch.width", 1280],
  ["launchOptions", "height", type(s("launch.height"), "720"), "launch.height", 720],
  ["launchOptions", "fullscreen", click(s("launch.fullscreen")), "launch.fullscreen", true],
  ["launchOptions", "quit after launch", click(s("launch.quit_app_after_launch")), "launch.quit_app_after_launch", true],
  ["launchOptions", "automatic memory", click(s("launch.auto_memory")), "launch.auto_memory", false],
  ["launchOptions", "maximum memory", type(s("launch.max_memory"), "4096"), "launch.max_memory", 4096, launch({ auto_memory: false })],
  ["launchOptions", "collector", type(s("launch.gc"), "Z"), "launch.gc", "Z"],
  ["launchOptions", "JVM arguments", type(s("launch.extra_jvm_args"), "-Xss4m"), "launch.extra_jvm_args", "-Xss4m"],
  ["launchOptions", "game arguments", type(s("launch.extra_mc_args"), "--demo"), "launch.extra_mc_args", "--demo"],
  ["launchOptions", "class paths", type(s("launch.extra_class_paths"), "/x.jar"), "launch.extra_class_paths", "/x.jar"],
  ["launchOptions", "before launch", type(s("launch.execute_before_launch"), "echo a"), "launch.execute_before_launch", "echo a"],
  ["launchOptions", "wrapper", type(s("launch.wrap_command"), "prime-run"), "launch.wrap_command", "prime-run"],
  ["launchOptions", "after launch", type(s("launch.execute_after_launch"), "echo b"), "launch.execute_after_launch", "echo b"],
  ["launchOptions", "ignore certificates", click(s("launch.ignore_invalid_minecraft_certificates")), "launch.ignore_invalid_minecraft_certificates", true],
  ["launchOptions", "ignore patches", click(s("launch.ignore_patch_discrepancies")), "launch.ignore_patch_discrepancies", true],
  ["launchOptions", "skip file check", click(s("launch.skip_check_files")), "launch.skip_check_files", true],
  ["launchOptions", "advanced reset", click(s("launch.reset")), "launch.extra_jvm_args", "", launch({ extra_jvm_args: "-Dx", gc: "Z" })],
  ["jvm", "automatic Java", click(s("prefer_mojang_java")), "prefer_mojang_java", false],
  ["jvm", "a Java switched off", click(`[data-java-path="${JAVA}"]`), "disabled_java_runtime", [JAVA]],
  ["jvm", "a Java switched on", click(`[data-java-path="${JAVA}"]`), "disabled_java_runtime", [], { disabled_java_runtime: [JAVA] }],
  ["appearance", "follow the system", click(s("appearance.palette_follow_system")), "appearance.palette_follow_system", false],
  ["appearance", "palette", click('[data-palette="Latte"]'), "appearance.palette", "Latte", { appearance: { ...defaultConfig().appearance, palette_follow_system: false } }],
  ["appearance", "custom picture", click(s("appearance.background_image")), "appearance.background_image", "background.png"],
  ["appearance", "picture removed", click(s("appearance.background_image.remove")), "appearance.background_image", null, { appearance: { ...defaultConfig().appearance, background_image: "old.png" } }],
  ["appearance", "camera", click(s("appearance.background_camera_move")), "appearance.background_camera_move", false],
  ["appearance", "parallax", click(s("appearance.background_parallax")), "appearance.background_parallax", false],
  ["audio", "music", click(s("music.enabled")), "music.enabled", true],
  ["audio", "resume", click(s("music.resume_on_startup")), "music.resume_on_startup", false],
  ["audio", "visualiser", click(s("music.show_visualizer")), "music.show_visualizer", false],
  ["audio", "pause on launch", click(s("music.pause_on_launch")), "music.pause_on_launch", true],
  ["audio", "master volume", key(s("music.main_volumn"), "Home"), "music.main_volumn", 0],
  ["audio", "background volume", key(s("music.main_volumn_background"), "ArrowRight"), "music.main_volumn_background", 26, audio({})],
  ["download", "connections", type(s("download.max_connections"), "16"), "download.max_connections", 16],
  ["download", "speed", type(s("download.max_download_speed"), "2048"), "download.max_download_speed", 2048],
  ["download", "system proxy", click(s("download.use_system_proxy")), "download.use_system_proxy", false],
  ["accessibility", "release reminder", click(s("accessibility.release_reminder")), "accessibility.release_reminder", true],
  ["accessibility", "snapshot reminder", click(s("accessibility.snapshot_reminder")), "accessibility.snapshot_reminder", true],
  ["accessibility", "game language", click(s("accessibility.change_game_language")), "accessibility.change_game_language", false],
  ["accessibility", "high contrast", click(s("accessibility.high_contrast_mode")), "accessibility.high_contrast_mode", true],
];

const at = (c: unknown, path: string) => path.split(".").reduce<unknown>((o, k) => (o as Record<string, unknown>)[k], c);

describe("the settings page", () => {
  it.each(ROWS)("%s: %s saves %s", async (tab, _, act, path, value, start) => {
    const { wrapper, saved, config } = await setup(start);
    await wrapper.get(`[data-tab="${tab}"]`).trigger("click");
    await settle();
    await act(wrapper);
    await settle();
    await config.settled();
    expect(saved.length).toBeGreaterThan(0);
    expect(at(saved.at(-1), path)).toEqual(value);
  });

  it("offers the advanced reset only while the group differs from the defaults", async () => {
    const { wrapper } = await setup();
    await wrapper.get('[data-tab="launchOptions"]').trigger("click");
    expect(wrapper.find(s("launch.reset")).exists()).toBe(false);
    await wrapper.get(s("launch.extra_mc_args")).setValue("--x");
    expect(wrapper.find(s("launch.reset")).exists()).toBe(true);
  });

  it("disables the window size in full screen", async () => {
    const { wrapper } = await setup(launch({ fullscreen: true }));
    await wrapper.get('[data-tab="launchOptions"]').trigger("click");
    expect(wrapper.get(s("launch.width")).attributes("disabled")).toBeDefined();
  });

  it("shows a failed save with its text and saves again on retry", async () => {
    let fail = true;
    const saved: Config[] = [];
    const { wrapper, config } = await setup({}, {
      "plugin:config|cmd_save_config": ({ config: c }: Record<string, unknown>) => {
        if (fail) throw { kind: "Io", message: "disk full" };
        saved.push(c as Config);
        return null;
      },
    });
    await wrapper.get(s("auto_update")).trigger("click");
    await config.settled();
    await settle();
    expect(wrapper.get("[data-config-save-failed]").text()).toContain("disk full");
    fail = false;
    await wrapper.get("[data-config-retry]").trigger("click");
    await config.settled();
    await settle();
    expect(saved.at(-1)?.auto_update).toBe(false);
    expect(wrapper.find("[data-config-save-failed]").exists()).toBe(false);
  });

  it("says so when the configuration could not be read, and saves nothing", async () => {
    const saved: unknown[] = [];
    const { wrapper, config } = await setup({}, {
      "plugin:config|cmd_load_config_file": () => {
        throw { kind: "Parse", message: "bad toml" };
      },
      "plugin:config|cmd_save_config": () => void saved.push(1),
    });
    expect(wrapper.get("[data-config-load-failed]").text()).toContain("bad toml");
    await wrapper.get(s("auto_update")).trigger("click");
    await config.settled();
    expect(saved).toEqual([]);
  });

  it("lists the Java installations without the launcher's own, or says why not", async () => {
    const { wrapper } = await setup();
    await wrapper.get('[data-tab="jvm"]').trigger("click");
    await settle();
    expect(wrapper.findAll("[data-java-row]").map((r) => r.text())).toEqual([expect.stringContaining("Eclipse Adoptium")]);
    const failed = await setup({}, { "plugin:java-runtime|cmd_scan_java": () => { throw { kind: "Io", message: "no PATH" }; } });
    await failed.wrapper.get('[data-tab="jvm"]').trigger("click");
    await settle();
    expect(failed.wrapper.get('[data-java-state="failed"]').text()).toContain("no PATH");
    const none = await setup({}, { "plugin:java-runtime|cmd_scan_java": () => ({ runtimes: [], groups: [] }) });
    await none.wrapper.get('[data-tab="jvm"]').trigger("click");
    await settle();
    expect(none.wrapper.find('[data-java-state="none"]').exists()).toBe(true);
  });
});
