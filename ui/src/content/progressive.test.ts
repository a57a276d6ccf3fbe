// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick, type Ref, ref } from "vue";

import { useProgressive } from "./progressive";

// Frames run only when the test says so.
let frames: FrameRequestCallback[] = [];
const nextFrame = (): void => {
  const run = frames;
  frames = [];
  run.forEach((f) => f(0));
};

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => (frames = []));
});
afterEach(() => vi.unstubAllGlobals());

function host(total: number) {
  const count = ref(total);
  const holder: { shown: Ref<number> | null } = { shown: null };
  const wrapper = mount(
    defineComponent({
      setup() {
        holder.shown = useProgressive(count, 30, 60);
        return () => h("i");
      },
    }),
  );
  return { count, shown: () => holder.shown!.value, wrapper };
}

describe("useProgressive", () => {
  it.each([
    [10, [10]],
    [30, [30]],
    [100, [30, 90, 100]],
    [200, [30, 90, 150, 200]],
  ])("%i entries grow by frame: %j", (total, steps) => {
    const { shown } = host(total);
    const seen = [shown()];
    while (frames.length) {
      nextFrame();
      seen.push(shown());
    }
    expect(seen).toEqual(steps);
  });

  it("follows a list that grows or shrinks, and stops with the panel", async () => {
    const { count, shown, wrapper } = host(40);
    nextFrame();
    expect(shown()).toBe(40);
    count.value = 5;
    await nextTick();
    expect(shown()).toBe(5);
    count.value = 500;
    await nextTick();
    expect(shown()).toBe(30);
    nextFrame();
    expect(shown()).toBe(90);
    wrapper.unmount();
    expect(frames).toEqual([]);
  });
});
