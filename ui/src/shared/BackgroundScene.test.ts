// @vitest-environment happy-dom
import { enableAutoUnmount, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, type Mock, vi } from "vitest";
import { nextTick } from "vue";

import { fakeSize } from "../../tests/unit/fakeFrames";
import { windowFocused } from "../windowFocus";
import BackgroundScene from "./BackgroundScene.vue";
import { createBlockScene, type BlockScene, type SceneView } from "./blockScene";
import { FRAME_MS } from "./sceneFrames";

vi.mock("./blockScene", () => ({ createBlockScene: vi.fn() }));
enableAutoUnmount(afterEach);

let scene: { [K in keyof BlockScene]: Mock<BlockScene[K]> };
// The views drawn, copied: the component changes one view in place; and whether each was drawn coarse.
let views: SceneView[];
let coarse: boolean[];
// The desktop's wish for less motion, and whoever listens for its changes.
let lessMotion: { matches: boolean; listeners: ((e: { matches: boolean }) => void)[] };
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date", "performance"] });
  views = [];
  coarse = [];
  scene = {
    resize: vi.fn(),
    draw: vi.fn((view: SceneView, _, rough = false) => void (views.push({ ...view }), coarse.push(rough))),
    dispose: vi.fn(),
  };
  vi.mocked(createBlockScene).mockReturnValue(scene);
  fakeSize(840, 532);
  idle = [];
  vi.stubGlobal("requestIdleCallback", (cb: () => void) => idle.push(cb));
  vi.stubGlobal("cancelIdleCallback", (id: number) => (idle[id - 1] = () => {}));
  lessMotion = { matches: false, listeners: [] };
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query.includes("reduced-motion") && lessMotion.matches,
    addEventListener: (_: string, l: (e: { matches: boolean }) => void) => lessMotion.listeners.push(l),
    removeEventListener: () => {},
  }));
  windowFocused.value = true;
});
// The page's idle moments, run by hand.
let idle: (() => void)[];
const pageIdle = () => idle.splice(0).forEach((run) => run());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function started(props: { moving: boolean; parallax: boolean }) {
  const w = mount(BackgroundScene, { props });
  pageIdle();
  vi.advanceTimersByTime(0);
  return w;
}

describe("background scene", () => {
  it("starts once the page is idle; with the camera still draws once, moving at the scheduler's rate", async () => {
    const w = mount(BackgroundScene, { props: { moving: false, parallax: false } });
    vi.advanceTimersByTime(5000);
    expect(createBlockScene).not.toHaveBeenCalled();
    pageIdle();
    vi.advanceTimersByTime(5000);
    expect(scene.draw).toHaveBeenCalledTimes(1);
    expect(scene.resize).toHaveBeenLastCalledWith(840, 532);
    expect(vi.getTimerCount()).toBe(0);

    await w.setProps({ moving: true });
    vi.advanceTimersByTime(10_000);
    expect(scene.draw).toHaveBeenCalledTimes(2 + 10_000 / FRAME_MS);
    // 1.2 blocks a second, in coarse frames.
    expect(views.at(-1)!.travel).toBeCloseTo(12, 5);
    expect(coarse.slice(1)).toEqual(Array(views.length - 1).fill(true));

    // Still again: one last fine frame shows where the camera stopped, then nothing.
    await w.setProps({ moving: false });
    vi.advanceTimersByTime(FRAME_MS);
    const stopped = views.at(-1)!.travel;
    const drawn = views.length;
    expect(coarse.at(-1)).toBe(false);
    expect(views.at(-2)!.travel).toBe(stopped);
    vi.advanceTimersByTime(10_000);
    expect(views).toHaveLength(drawn);
    await w.setProps({ parallax: true }); // a change of what is seen draws that frame again
    vi.advanceTimersByTime(FRAME_MS);
    expect(views).toHaveLength(drawn + 1);
    expect(views.at(-1)!.travel).toBe(stopped);
  });

  // `settled`: the frames drawn once it went away: a hidden page none, an unfocused window a fine one where
  // the camera stood.
  it.each([
    [
      "hidden",
      (away: boolean) => {
        vi.spyOn(document, "hidden", "get").mockReturnValue(away);
        document.dispatchEvent(new Event("visibilitychange"));
      },
      0,
    ],
    ["unfocused", (away: boolean) => (windowFocused.value = !away), 1],
  ])("draws nothing more while %s and goes on from where it stood", async (_, leave, settled) => {
    started({ moving: true, parallax: false });
    vi.advanceTimersByTime(1000);
    leave(true);
    await nextTick();
    const drawn = views.length;
    const travel = views.at(-1)!.travel;
    vi.advanceTimersByTime(60_000);
    expect(views).toHaveLength(drawn + settled);
    expect(views.slice(drawn).map((v) => v.travel)).toEqual(Array(settled).fill(travel));
    expect(coarse.slice(drawn)).toEqual(Array(settled).fill(false));
    leave(false);
    await nextTick();
    vi.advanceTimersByTime(FRAME_MS);
    expect(views.length).toBeGreaterThan(drawn + settled);
    expect(views.at(-1)!.travel - travel).toBeLessThanOrEqual(1.2 * (FRAME_MS / 1000) + 1e-9);
  });

  it("with less motion asked for draws once, still, and neither travels nor turns with the pointer", async () => {
    lessMotion.matches = true;
    started({ moving: true, parallax: true });
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 0, clientY: 0 }));
    vi.advanceTimersByTime(10_000);
    expect(views).toEqual([{ travel: 0, yaw: 0, pitch: 0 }]);

    // The desktop lets motion back in: the camera moves on.
    for (const l of lessMotion.listeners) l({ matches: false });
    await nextTick();
    vi.advanceTimersByTime(1000);
    expect(views.at(-1)!.travel).toBeGreaterThan(0);
  });

  it("stops when unmounted and frees the scene; unmounted before the page was idle, never makes it", () => {
    const w = started({ moving: true, parallax: false });
    w.unmount();
    const drawn = views.length;
    vi.advanceTimersByTime(5000);
    expect(views).toHaveLength(drawn);
    expect(scene.dispose).toHaveBeenCalledTimes(1);

    vi.mocked(createBlockScene).mockClear();
    mount(BackgroundScene, { props: { moving: true, parallax: false } }).unmount();
    pageIdle();
    expect(createBlockScene).not.toHaveBeenCalled();
  });

  it("holds still while keys, clicks, drags and wheel steps come, and goes on from there", () => {
    started({ moving: true, parallax: false });
    vi.advanceTimersByTime(1000);
    const inputs = [new KeyboardEvent("keydown", { key: "a" }), new WheelEvent("wheel"), new MouseEvent("click")];
    for (const input of inputs) {
      const drawn = views.length;
      const before = views.at(-1)!.travel;
      window.dispatchEvent(input);
      vi.advanceTimersByTime(300);
      window.dispatchEvent(input); // a second one holds for as long again from there
      vi.advanceTimersByTime(390);
      expect(views).toHaveLength(drawn);
      vi.advanceTimersByTime(10 + FRAME_MS);
      expect(views.length).toBeGreaterThan(drawn);
      // No jump for the time it held still: at most a frame's travel further.
      expect(views.at(-1)!.travel - before).toBeLessThanOrEqual(1.2 * (FRAME_MS / 1000) + 1e-9);
    }
    // A drag: still for as long as the button is held, and a moment after.
    const drawn = views.length;
    window.dispatchEvent(new PointerEvent("pointerdown"));
    vi.advanceTimersByTime(5000);
    window.dispatchEvent(new PointerEvent("pointerup"));
    vi.advanceTimersByTime(390);
    expect(views).toHaveLength(drawn);
    vi.advanceTimersByTime(10 + FRAME_MS);
    expect(views.length).toBeGreaterThan(drawn);
    // A button let go outside the window: the next move over it without a button ends the hold.
    window.dispatchEvent(new PointerEvent("pointerdown"));
    window.dispatchEvent(new PointerEvent("pointermove", { buttons: 0 }));
    const before = views.length;
    vi.advanceTimersByTime(400 + FRAME_MS);
    expect(views.length).toBeGreaterThan(before);
  });

  it("turns with the pointer only while parallax is on, settling and then still", async () => {
    const w = started({ moving: false, parallax: false });
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 0, clientY: 0 }));
    vi.advanceTimersByTime(5000);
    expect(views).toHaveLength(1);
    await w.setProps({ parallax: true });
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 0, clientY: 0 }));
    vi.advanceTimersByTime(60_000);
    expect(vi.getTimerCount()).toBe(0);
    const view = views.at(-1)!;
    expect(view.yaw).toBeGreaterThan(0.05);
    expect(view.travel).toBe(0);
  });

  it("shows the palette's gradient where the canvas cannot be drawn on", async () => {
    vi.mocked(createBlockScene).mockReturnValue(null);
    const w = started({ moving: true, parallax: true });
    await nextTick();
    vi.advanceTimersByTime(5000);
    expect(vi.getTimerCount()).toBe(0);
    expect(w.find("canvas").attributes("style")).toContain("display: none");
    expect(w.find(".background-gradient").exists()).toBe(true);
    expect(w.find(".background-scene").attributes("aria-hidden")).toBe("true");
  });
});
