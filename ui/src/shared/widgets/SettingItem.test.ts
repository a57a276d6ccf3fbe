// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it, vi } from "vitest";
import { h } from "vue";

import type { MessageKey } from "../../i18n";
import BaseSwitch from "./BaseSwitch.vue";
import SettingItem from "./SettingItem.vue";
import { widgetOptions } from "./testing";

function row(props: Record<string, unknown>) {
  return mount(SettingItem, {
    ...widgetOptions(),
    props: { title: "Ignore certificates", ...props },
    slots: { default: () => h(BaseSwitch, { modelValue: false }) },
  });
}

describe("SettingItem", () => {
  it("shows a catalogue message as HTML", () => {
    const w = row({ descriptionKey: "game.instance.ignoreInvalidCertsDesc" });
    expect(w.find(".description code").text()).toBe("-Dfml.ignoreInvalidMinecraftCertificates=true");
  });

  it.each([
    ["a key that is no message", { descriptionKey: '<img src="x" onerror="alert(1)">' as MessageKey }, ""],
    ["the key of a group of messages", { descriptionKey: "game.instance" as MessageKey }, ""],
    ["text from elsewhere", { description: '<img src="x"> <b>java</b>' }, '<img src="x"> <b>java</b>'],
  ])("never turns %s into markup", (_, props, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const w = row(props);
    expect(w.find("img").exists()).toBe(false);
    expect(w.find("b").exists()).toBe(false);
    expect(w.find(".description").exists() ? w.find(".description").text() : "").toBe(text);
    warn.mockRestore();
  });

  it("names its control by its title and description, and disables it with the row", () => {
    const w = row({ descriptionKey: "game.instance.ignoreInvalidCertsDesc", disabled: true });
    const control = w.find("[role=switch]");
    expect(w.find(`#${control.attributes("aria-labelledby")}`).text()).toBe("Ignore certificates");
    expect(w.find(`#${control.attributes("aria-describedby")}`).classes()).toContain("description");
    expect(control.attributes("disabled")).toBeDefined();
  });
});
