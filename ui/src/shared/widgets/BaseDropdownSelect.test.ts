// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";

import BaseDropdownSelect from "./BaseDropdownSelect.vue";

const OPTIONS = [
  { value: "apple", label: "Apple" },
  { value: "banana", label: "Banana" },
  { value: "blueberry", label: "Blueberry", disabled: true },
  { value: "cherry", label: "Cherry" },
  { value: "date", label: "Date" },
];

function dropdown(modelValue: string | null = "banana") {
  const w = mount(BaseDropdownSelect, {
    props: { options: OPTIONS, modelValue, label: "Fruit" },
    attachTo: document.body,
  });
  const follow = (v: string | number | null) => void w.setProps({ modelValue: v });
  void w.setProps({ "onUpdate:modelValue": follow } as never);
  const trigger = w.find("[role=combobox]");
  const press = async (...keys: string[]) => {
    for (const key of keys) await trigger.trigger("keydown", { key });
  };
  // The label of the entry aria-activedescendant points at, or null while closed.
  const active = () => {
    const id = trigger.attributes("aria-activedescendant");
    return id ? document.getElementById(id)?.textContent?.trim() : null;
  };
  return { w, trigger, press, active, model: () => w.props("modelValue") };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("BaseDropdownSelect", () => {
  it.each([
    // keys pressed on the closed list, the entry highlighted afterwards
    [["ArrowDown"], "Banana"],
    [["ArrowDown", "ArrowDown"], "Cherry"],
    [["ArrowDown", "ArrowUp", "ArrowUp"], "Apple"],
    [["End"], "Date"],
    [["Home"], "Apple"],
    [["ArrowDown", "End", "ArrowDown"], "Date"],
    [["ArrowDown", "PageUp"], "Apple"],
    [["d"], "Date"],
    [["c", "h"], "Cherry"],
  ])("%j highlights %s", async (keys, expected) => {
    const d = dropdown();
    await d.press(...keys);
    expect(d.trigger.attributes("aria-expanded")).toBe("true");
    expect(d.active()).toBe(expected);
    expect(d.model()).toBe("banana");
  });

  it("chooses with Enter, closes on Escape without a change, and ignores disabled entries", async () => {
    const d = dropdown();
    await d.press("ArrowDown", "ArrowDown", "Enter");
    expect(d.model()).toBe("cherry");
    expect(d.trigger.attributes("aria-expanded")).toBe("false");
    expect(d.active()).toBeNull();

    await d.press("Home", "Escape");
    expect(d.model()).toBe("cherry");
    expect(d.trigger.attributes("aria-expanded")).toBe("false");

    await d.trigger.trigger("click");
    await d.w.findAll("[role=option]")[2].trigger("click");
    expect(d.model()).toBe("cherry");
    await d.w.findAll("[role=option]")[0].trigger("click");
    expect(d.model()).toBe("apple");
    expect(d.w.find("[aria-selected=true]").text()).toBe("Apple");
  });

  it("opens on the first entry without a value and shows nothing as chosen", async () => {
    const d = dropdown(null);
    expect(d.w.findAll("[aria-selected=true]")).toHaveLength(0);
    await d.press(" ");
    expect(d.active()).toBe("Apple");
  });
});
