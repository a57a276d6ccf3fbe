// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { defaultConfig, useGlobalConfigStore } from "../stores/globalConfig";
import type { PlatformInfo } from "../types";
import SetupWizard from "./SetupWizard.vue";

async function setup(platform: Pick<PlatformInfo, "os_family" | "arch">) {
  window.__PLATFORM__ = { ...platform, os_type: "", os_version: null, edition: null };
  fakeShell({
    "plugin:config|cmd_load_config_file": () => defaultConfig(),
    "plugin:config|cmd_save_config": () => null,
    "plugin:java-runtime|cmd_scan_java": () => ({ runtimes: [], groups: [] }),
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const config = useGlobalConfigStore();
  await config.load();
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const wrapper = mount(SetupWizard, { global: { plugins: [pinia, i18n], components: { AppIcon } } });
  return { wrapper, config };
}

describe("the setup wizard", () => {
  it("labels the next button per step and disables back only on the first", async () => {
    const { wrapper } = await setup({ os_family: "Linux", arch: "X64" });
    const labels: string[] = [];
    for (let i = 0; i < 6; i++) {
      labels.push(wrapper.get("[data-setup-next]").text());
      expect(wrapper.get("[data-setup-back]").attributes("disabled") !== undefined).toBe(i === 0);
      if (i < 5) await wrapper.get("[data-setup-next]").trigger("click");
    }
    expect(labels).toEqual(["Start", "Add an account", "Java settings", "Launch options", "Import instances", "Finish"]);
  });

  it.each([
    ["Linux", "X64", true],
    ["Linux", "Aarch64", false],
  ] as const)("on %s %s keeps automatic Java: %s", async (os_family, arch, auto) => {
    const { wrapper, config } = await setup({ os_family, arch });
    for (let i = 0; i < 3; i++) await wrapper.get("[data-setup-next]").trigger("click");
    await settle();
    expect(wrapper.get("[data-setup-step]").attributes("data-setup-step")).toBe("java-settings");
    expect(config.prefer_mojang_java).toBe(auto);
    expect(wrapper.get("[data-java-note]").text()).toBe(
      auto ? "The launcher can install the Java each game version needs" : "Automatic Java installation is not available on this platform; choose an installed Java",
    );
  });
});
