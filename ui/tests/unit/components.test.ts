// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";

import App from "../../src/App.vue";
import AppIcon from "../../src/shared/AppIcon.vue";
import TitleBar from "../../src/shared/TitleBar.vue";
import { createCatalogue, messagesOf } from "../../src/i18n";
import { useDialogStore } from "../../src/stores/dialog";
import { defaultConfig, useGlobalConfigStore } from "../../src/stores/globalConfig";
import { useNavigationStore } from "../../src/stores/navigation";
import { usePageFlagsStore } from "../../src/stores/pageFlags";
import { useUpdateStore } from "../../src/stores/update";
import type { PlatformInfo } from "../../src/types";
import { fakeShell, type Handler, settle } from "./fakeShell";

function setup(os: PlatformInfo["os_family"], handlers: Record<string, Handler> = {}) {
  window.__PLATFORM__ = { os_family: os, arch: "X64", os_type: "linux", os_version: null, edition: null };
  const shell = fakeShell({
    "plugin:config|cmd_load_config_file": () => defaultConfig(),
    "plugin:config|cmd_get_system_language": () => "en_us",
    "plugin:config|cmd_save_config": () => null,
    "plugin:window|close": () => null,
    // The music player starts with the application and lists the music folder.
    "plugin:music|cmd_list_music_files": () => [],
    ...handlers,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  const options = { global: { plugins: [pinia, i18n], components: { AppIcon } } };
  return { shell, i18n, options };
}

const buttons = (w: ReturnType<typeof mount>) => w.findAll("[data-button]").map((b) => b.attributes("data-button"));

describe("title bar", () => {
  it.each([
    ["Linux", ["minimize", "maximize", "close"], "Ctrl+/", "right"],
    ["Windows", ["minimize", "maximize", "close"], "Ctrl+/", "right"],
    ["Macos", ["close", "minimize", "fullscreen"], "⌘/", "left"],
  ] as const)("on %s shows %j and the shortcut %s", (os, order, shortcut, side) => {
    const { options } = setup(os);
    const w = mount(TitleBar, options);
    expect(buttons(w)).toEqual(order);
    expect(w.find(`.side.${side} .window-buttons`).exists()).toBe(true);
    expect(w.find("kbd").text()).toBe(shortcut);
  });

  it("shows the music button only while music is on, and follows the language at once", async () => {
    const { options, i18n } = setup("Linux");
    const w = mount(TitleBar, options);
    expect(w.find("[data-nav=music]").exists()).toBe(false);
    useGlobalConfigStore().config.music.enabled = true;
    await nextTick();
    await w.find("[data-nav=music]").trigger("click");
    expect(w.find("[data-nav=music]").classes()).toContain("selected");
    expect(w.find(".placeholder").text()).toBe("搜索或执行命令");
    i18n.global.setLocaleMessage("ko_kr", await messagesOf("ko_kr"));
    i18n.global.locale.value = "ko_kr";
    await nextTick();
    expect(w.find(".placeholder").text()).toBe("검색하거나 명령 실행");
  });

  it("on the launch page locks the page buttons and asks before closing", async () => {
    const { options, shell } = setup("Linux");
    const w = mount(TitleBar, options);
    await w.find("[data-button=close]").trigger("click");
    await settle();
    expect(shell.names()).toEqual(["plugin:window|close"]);

    useNavigationStore().navigate("launch");
    await nextTick();
    expect(w.find("[data-nav=settings]").attributes("disabled")).toBeDefined();
    expect(w.find("[data-nav=game]").attributes("disabled")).toBeDefined();
    await w.find("[data-button=close]").trigger("click");
    await settle();
    expect(useDialogStore().confirmQuitApp.visible).toBe(true);
    expect(shell.names()).toEqual(["plugin:window|close"]);
  });

  it("keeps the command palette closed on the launch page, and closes one open when a launch starts", async () => {
    const { options } = setup("Linux");
    const w = mount(TitleBar, options);
    const pageFlags = usePageFlagsStore();
    const navigation = useNavigationStore();
    await w.find("[data-search]").trigger("click");
    expect(pageFlags.commandPalette).toBe(true);
    // Its launch list starts a launch: the launch page comes with the palette still up.
    navigation.navigate("launch");
    await nextTick();
    expect(pageFlags.commandPalette).toBe(false);
    expect(w.find("[data-search]").attributes("disabled")).toBeDefined();
    for (const open of [
      () => w.find("[data-search]").element.dispatchEvent(new MouseEvent("click")),
      () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true })),
    ]) {
      open();
      await nextTick();
      expect(pageFlags.commandPalette).toBe(false);
    }
    navigation.navigate("game");
    await nextTick();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true }));
    expect(pageFlags.commandPalette).toBe(true);
    w.unmount();
  });

  it("opens the command palette from the field and with Ctrl+/", async () => {
    const { options } = setup("Linux");
    const w = mount(TitleBar, options, );
    const pageFlags = usePageFlagsStore();
    await w.find("[data-search]").trigger("click");
    expect(pageFlags.commandPalette).toBe(true);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true }));
    expect(pageFlags.commandPalette).toBe(false);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "/" }));
    expect(pageFlags.commandPalette).toBe(false);
    w.unmount();
  });

  it("shows the update ring only while an update downloads, filled by the downloaded share", async () => {
    const { options } = setup("Linux");
    const w = mount(TitleBar, options);
    expect(w.find("[data-update-indicator]").exists()).toBe(false);
    const update = useUpdateStore();
    update.updating = true;
    update.progress = { phase: "downloading", downloaded: 1, total: 4 };
    await nextTick();
    const fill = w.find("[data-update-indicator] .fill");
    const circumference = Number(fill.attributes("stroke-dasharray"));
    expect(Number(fill.attributes("stroke-dashoffset"))).toBeCloseTo(circumference * 0.75);
    update.progress = { phase: "downloading", downloaded: 1, total: null };
    await nextTick();
    expect(w.find("[data-update-indicator] svg").classes()).toContain("spinning");
    await w.find("[data-update-indicator]").trigger("click");
    expect(useDialogStore().updateApp.visible).toBe(true);
  });
});

// A language other than English is a module of its own, loaded on first use: a busy machine takes its time.
const languageLoad = { timeout: 5000 };

describe("application", () => {
  it("takes the system language while none is set, a set one at once, and reports that it loaded", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const { options, i18n } = setup("Linux", {
      "plugin:config|cmd_get_system_language": () => "de_de",
      "plugin:update|cmd_check_update": () => ({ version: "0.2.0" }),
      "plugin:install|cmd_get_minecraft_version_list": () => ({ latest: { release: "1.21", snapshot: "24w14a" } }),
    });
    const config = useGlobalConfigStore();
    await config.load();
    const w = mount(App, options);
    await vi.waitFor(() => expect(i18n.global.locale.value).toBe("de_de"), languageLoad);
    await settle();
    expect(info).toHaveBeenCalledWith("Frontend loaded");
    expect(w.find("[data-search] .placeholder").text()).toBe("Suchen oder Befehl ausführen");
    // auto_update is on by default and the service offered a version.
    expect(useDialogStore().updateApp.visible).toBe(true);

    config.config.language = "fr_fr";
    await vi.waitFor(() => expect(i18n.global.locale.value).toBe("fr_fr"), languageLoad);
    config.config.language = null;
    await vi.waitFor(() => expect(i18n.global.locale.value).toBe("de_de"), languageLoad);
    expect(document.body.className).toBe("theme-Latte");
    w.unmount();
    info.mockRestore();
  });

  it("draws nothing in the catalogue's first language before the player's is known", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    let answer: (code: string) => void = () => {};
    const { options } = setup("Linux", {
      "plugin:config|cmd_get_system_language": () => new Promise((r) => (answer = r)),
      "plugin:install|cmd_get_minecraft_version_list": () => ({ latest: { release: "1.21", snapshot: "24w14a" } }),
    });
    await useGlobalConfigStore().load();
    const w = mount(App, options);
    await settle();
    expect(w.find(".titlebar").exists()).toBe(false);
    answer("ja_jp");
    await vi.waitFor(
      () => expect(w.find("[data-search] .placeholder").text()).toBe("検索またはコマンドを実行"),
      languageLoad,
    );
    expect(document.documentElement.lang).toBe("ja-jp");

    useGlobalConfigStore().config.language = "en_us";
    await vi.waitFor(() => expect(document.documentElement.lang).toBe("en-us"));
    w.unmount();
    vi.restoreAllMocks();
  });
});
