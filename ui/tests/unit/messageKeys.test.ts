// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";
import { defineComponent, h } from "vue";

import { createCatalogue, type MessageKey, useI18n } from "../../src/i18n";

// Renders `render(t)` with the catalogue in English.
function rendered(render: (t: ReturnType<typeof useI18n>["t"]) => string): string {
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const Probe = defineComponent({
    setup() {
      const { t } = useI18n();
      return () => h("p", render(t));
    },
  });
  return mount(Probe, { global: { plugins: [i18n] } }).text();
}

describe("message keys", () => {
  it("takes keys of the English set, with named values and plural counts", () => {
    expect(rendered((t) => t("app.search"))).toBe("Search");
    expect(rendered((t) => t("game.launch.progress.installModLoader", { name: "Fabric" }))).toBe("Installing Fabric");
    expect(rendered((t) => t("game.time.hoursAgo", 1))).toBe("1 hour ago");
    expect(rendered((t) => t("game.time.hoursAgo", 4))).toBe("4 hours ago");
  });

  it("refuses a misspelt or partial key at the type check", () => {
    // vue-tsc fails on an @ts-expect-error line that has no error: these lines prove the keys are checked.
    // @ts-expect-error a misspelt key
    const misspelt: MessageKey = "app.serach";
    // @ts-expect-error a group is not a message
    const group: MessageKey = "app.commandPalette";
    expect(() => rendered((t) => t(misspelt) + t(group))).not.toThrow();
    // @ts-expect-error t itself refuses it
    expect(rendered((t) => t("settings.tabs.genral"))).toBe("settings.tabs.genral"); // eslint-disable-line @intlify/vue-i18n/no-missing-keys

  });
});
