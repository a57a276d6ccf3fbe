// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";

import BaseSwitch from "./BaseSwitch.vue";

describe("BaseSwitch", () => {
  it.each([
    // key, disabled, checked afterwards (starting off)
    [" ", false, true],
    ["Enter", false, true],
    ["a", false, false],
    [" ", true, false],
  ])("key %j (disabled: %s) leaves it %s", async (key, disabled, expected) => {
    const w = mount(BaseSwitch, { props: { modelValue: false, label: "Music", disabled } });
    await w.trigger("keydown", { key });
    expect(w.emitted("update:modelValue")?.at(-1) ?? [false]).toEqual([expected]);
  });

  it("is a named switch whose state follows the model, and flips on a click", async () => {
    const w = mount(BaseSwitch, {
      props: { modelValue: true, label: "Music", "onUpdate:modelValue": (v: boolean) => w.setProps({ modelValue: v }) },
    });
    expect(w.attributes()).toMatchObject({ role: "switch", "aria-checked": "true", "aria-label": "Music" });
    await w.trigger("click");
    expect(w.attributes("aria-checked")).toBe("false");
    // A held key repeats: the switch flips once per press.
    await w.trigger("keydown", { key: " " });
    await w.trigger("keydown", { key: " ", repeat: true });
    expect(w.attributes("aria-checked")).toBe("true");
  });
});
