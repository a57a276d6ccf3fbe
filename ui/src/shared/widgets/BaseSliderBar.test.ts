// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { describe, expect, it } from "vitest";

import BaseSliderBar from "./BaseSliderBar.vue";
import { snap } from "./slider";

describe("slider values", () => {
  it.each([
    // value, min, max, step, settles on
    [47, 0, 100, 5, 45],
    [48, 0, 100, 5, 50],
    [-3, 0, 100, 1, 0],
    [140, 0, 100, 1, 100],
    [0.30000000000000004, 0, 1, 0.1, 0.3],
    [0.26, 0, 1, 0.1, 0.3],
    // A max off the grid: the last grid point below it.
    [99, 0, 99, 10, 90],
    [1023, 512, 4096, 512, 1024],
    [Number.NaN, 10, 20, 1, 10],
    [7, 0, 10, 0, 7],
  ])("%d in [%d, %d] by %d is %d", (value, min, max, step, expected) => {
    expect(snap(value, min, max, step)).toBe(expected);
  });
});

function slider(props: Record<string, unknown> = {}) {
  const committed: number[] = [];
  const w = mount(BaseSliderBar, {
    props: {
      modelValue: 50,
      step: 5,
      label: "Volume",
      unit: "%",
      "onUpdate:modelValue": (v: number) => committed.push(v),
      ...props,
    },
  });
  return { w, committed, track: w.find("[role=slider]") };
}

describe("BaseSliderBar", () => {
  it.each([
    ["ArrowRight", 55],
    ["ArrowUp", 55],
    ["ArrowLeft", 45],
    ["ArrowDown", 45],
    ["PageUp", 60],
    ["PageDown", 40],
    ["Home", 0],
    ["End", 100],
  ])("%s moves 50 to %d and commits it", async (key, expected) => {
    const { track, committed } = slider();
    await track.trigger("keydown", { key });
    expect(committed).toEqual([expected]);
  });

  it("stays within its range at the ends and names its value with the unit", async () => {
    const { w, track, committed } = slider({ modelValue: 100 });
    await track.trigger("keydown", { key: "ArrowRight" });
    await track.trigger("keydown", { key: "PageUp" });
    expect(committed).toEqual([]);
    expect(track.attributes()).toMatchObject({
      "aria-valuenow": "100",
      "aria-valuetext": "100%",
      "aria-label": "Volume",
    });
    expect(w.find("output").text()).toBe("100%");
  });

  it("reports live values while dragged and commits only on release", async () => {
    const { w, track, committed } = slider({ modelValue: 0, step: 1 });
    (track.element as HTMLElement).getBoundingClientRect = () => ({ left: 100, width: 200 }) as DOMRect;
    await track.trigger("pointerdown", { clientX: 150, button: 0, pointerId: 1 });
    await track.trigger("pointermove", { clientX: 250, pointerId: 1 });
    await track.trigger("pointermove", { clientX: 999, pointerId: 1 });
    expect(w.emitted("input")).toEqual([[25], [75], [100]]);
    expect(committed).toEqual([]);
    expect(track.attributes("aria-valuenow")).toBe("100");
    await track.trigger("pointerup", { pointerId: 1 });
    expect(committed).toEqual([100]);
  });

  it("does nothing while disabled", async () => {
    const { track, committed } = slider({ disabled: true });
    await track.trigger("keydown", { key: "End" });
    expect(committed).toEqual([]);
    expect(track.attributes("tabindex")).toBe("-1");
  });
});
