// @vitest-environment happy-dom
import { enableAutoUnmount, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from "vitest";
import { nextTick } from "vue";

import { expectFramesFollowThePage, fakeFrames, fakeSize } from "../../tests/unit/fakeFrames";
import BackgroundScene from "./BackgroundScene.vue";
import { createBlockScene, type BlockScene, type SceneView } from "./blockScene";

vi.mock("./blockScene", () => ({ createBlockScene: vi.fn() }));
enableAutoUnmount(afterEach);

let scene: { [K in keyof BlockScene]: Mock<BlockScene[K]> };
// The views drawn, copied: the component changes one view in place.
let views: SceneView[];
beforeEach(() => {
  views = [];
  scene = { resize: vi.fn(), draw: vi.fn((view: SceneView) => void views.push({ ...view })), dispose: vi.fn() };
  vi.mocked(createBlockScene).mockReturnValue(scene);
  fakeSize(840, 532);
  idle = [];
  vi.stubGlobal("requestIdleCallback", (cb: () => void) => idle.push(cb));
  vi.stubGlobal("cancelIdleCallback", (id: number) => (idle[id - 1] = () => {}));
});
// The page's idle moments, run by hand (`idle.forEach((run) => run())`).
let idle: (() => void)[];
const pageIdle = () => idle.splice(0).forEach((run) => run());
afterEach(() => vi.unstubAllGlobals());

describe("background scene", () => {
  it("with the camera still draws once and then asks for no frames", async () => {
    const frames = fakeFrames();
    const w = mount(BackgroundScene, { props: { moving: false, parallax: false } });
    // Nothing until the page has a moment with nothing to do.
    frames.run();
    expect(createBlockScene).not.toHaveBeenCalled();
    pageIdle();
    for (let i = 0; i < 5; i++) frames.run();
    expect(scene.draw).toHaveBeenCalledTimes(1);
    expect(frames.pending()).toBe(0);
    expect(scene.resize).toHaveBeenLastCalledWith(840, 532);

    // Moving: frames keep coming, drawn at most every other one (30 a second at 60 Hz).
    await w.setProps({ moving: true });
    for (let i = 0; i < 60; i++) frames.run();
    expect(frames.pending()).toBe(1);
    const travelled = views.map((view) => view.travel);
    expect(scene.draw.mock.calls.length).toBeGreaterThanOrEqual(29);
    expect(scene.draw.mock.calls.length).toBeLessThanOrEqual(32);
    expect(travelled.at(-1)).toBeGreaterThan(travelled[1]);

    // Still again: one last frame shows where the camera stopped, then nothing.
    await w.setProps({ moving: false });
    frames.run();
    expect(frames.pending()).toBe(0);
    const stopped = views.at(-1)!.travel;
    expect(stopped).toBeGreaterThanOrEqual(travelled.at(-1)!);
    await w.setProps({ parallax: true }); // a change of what is seen draws that one frame again
    frames.run();
    expect(frames.pending()).toBe(0);
    expect(views.at(-1)!.travel).toBe(stopped);
  });

  it("stops its frames when unmounted or hidden, and frees the scene", () => {
    const frames = fakeFrames();
    const w = mount(BackgroundScene, { props: { moving: true, parallax: false } });
    pageIdle();
    expectFramesFollowThePage(frames, () => w.unmount());
    expect(scene.dispose).toHaveBeenCalledTimes(1);
    // Unmounted before the page was idle: the scene is never made.
    vi.mocked(createBlockScene).mockClear();
    mount(BackgroundScene, { props: { moving: true, parallax: false } }).unmount();
    pageIdle();
    expect(createBlockScene).not.toHaveBeenCalled();
  });

  it("holds still while keys, clicks, drags and wheel steps come, asking for no frames, and goes on from there", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const frames = fakeFrames();
      mount(BackgroundScene, { props: { moving: true, parallax: false } });
      pageIdle();
      for (let i = 0; i < 10; i++) frames.run();
      const inputs = [new KeyboardEvent("keydown", { key: "a" }), new WheelEvent("wheel"), new MouseEvent("click")];
      for (const input of inputs) {
        const drawn = views.length;
        const before = views.at(-1)!.travel;
        window.dispatchEvent(input);
        expect(frames.pending()).toBe(0);
        vi.advanceTimersByTime(300);
        window.dispatchEvent(input); // a second one holds for as long again from there
        vi.advanceTimersByTime(390);
        expect(frames.pending()).toBe(0);
        vi.advanceTimersByTime(10);
        expect(frames.pending()).toBe(1);
        for (let i = 0; i < 4; i++) frames.run();
        expect(views.length).toBeGreaterThan(drawn);
        // No jump for the time it held still: at most a frame's travel further.
        expect(views.at(-1)!.travel - before).toBeLessThan(0.1);
      }
      // A drag: still for as long as the button is held, and a moment after.
      const drawn = views.length;
      window.dispatchEvent(new PointerEvent("pointerdown"));
      vi.advanceTimersByTime(5000);
      expect(frames.pending()).toBe(0);
      window.dispatchEvent(new PointerEvent("pointerup"));
      vi.advanceTimersByTime(390);
      expect(frames.pending()).toBe(0);
      vi.advanceTimersByTime(10);
      for (let i = 0; i < 4; i++) frames.run();
      expect(views.length).toBeGreaterThan(drawn);
      // A button let go outside the window: the next move over it without a button ends the hold.
      window.dispatchEvent(new PointerEvent("pointerdown"));
      window.dispatchEvent(new PointerEvent("pointermove", { buttons: 0 }));
      vi.advanceTimersByTime(400);
      expect(frames.pending()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("turns with the pointer only while parallax is on, settling and then still", async () => {
    const frames = fakeFrames();
    const w = mount(BackgroundScene, { props: { moving: false, parallax: false } });
    pageIdle();
    frames.run();
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 0, clientY: 0 }));
    expect(frames.pending()).toBe(0);
    await w.setProps({ parallax: true });
    frames.run();
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 0, clientY: 0 }));
    for (let i = 0; i < 600 && frames.pending(); i++) frames.run();
    expect(frames.pending()).toBe(0);
    const view = views.at(-1)!;
    expect(view.yaw).toBeGreaterThan(0.05);
    expect(view.travel).toBe(0);
  });

  it("shows the palette's gradient where the canvas cannot be drawn on", async () => {
    vi.mocked(createBlockScene).mockReturnValue(null);
    const frames = fakeFrames();
    const w = mount(BackgroundScene, { props: { moving: true, parallax: true } });
    pageIdle();
    await nextTick();
    frames.run();
    expect(frames.pending()).toBe(0);
    expect(w.find("canvas").attributes("style")).toContain("display: none");
    expect(w.find(".background-gradient").exists()).toBe(true);
    expect(w.find(".background-scene").attributes("aria-hidden")).toBe("true");
  });
});
