// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";

import BaseInput from "./BaseInput.vue";
import { widgetOptions } from "./testing";

function numberField(props: Record<string, unknown> = {}) {
  return mount(BaseInput, { ...widgetOptions(), props: { type: "number", modelValue: 854, min: 1, max: 256, ...props } });
}

describe("BaseInput as a number field", () => {
  it.each([
    ["a negative number", "-5", "At least 1"],
    ["zero under a minimum of 1", "0", "At least 1"],
    ["a fraction", "1.5", "Whole numbers only"],
    ["an exponent", "1e20", "Whole numbers only"],
    ["a number over the maximum", "100000", "At most 256"],
    ["digits past what the page holds exactly", "18446744073709551616", "At most 256"],
  ])("keeps its number for %s and says which bound it broke", async (_, typed, message) => {
    const w = numberField();
    const input = w.find("input");
    await input.setValue(typed);
    expect(w.emitted("update:modelValue")).toBeUndefined();
    expect(w.find(".error").text()).toBe(message);
    expect(input.attributes("aria-invalid")).toBe("true");
    // Leaving the field shows the kept number; the refusal stays in sight until the next change.
    await input.trigger("change");
    expect((input.element as HTMLInputElement).value).toBe("854");
    expect(w.find(".error").text()).toBe(message);
  });

  it.each([
    ["a number in range", "12", 12],
    ["the bounds themselves", "256", 256],
    ["spaces around it", " 1 ", 1],
  ])("hands over %s", async (_, typed, value) => {
    const w = numberField();
    await w.find("input").setValue(typed);
    expect(w.emitted("update:modelValue")).toEqual([[value]]);
    expect(w.find(".error").exists()).toBe(false);
  });

  it("clears a refusal once a good number is typed, and has no bounds of its own but the exact range", async () => {
    const w = numberField();
    await w.find("input").setValue("-5");
    await w.find("input").setValue("64");
    expect(w.find(".error").exists()).toBe(false);
    const open = numberField({ min: undefined, max: undefined });
    await open.find("input").setValue("9007199254740992");
    expect(open.find(".error").text()).toBe("Too large");
    expect(open.emitted("update:modelValue")).toBeUndefined();
  });

  it("shows a big integer the launcher holds as it is", () => {
    const w = numberField({ modelValue: 18446744073709551615n, max: undefined });
    expect((w.find("input").element as HTMLInputElement).value).toBe("18446744073709551615");
  });
});
