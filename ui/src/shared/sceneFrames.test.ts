import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CHANGE_MS, createSceneScheduler, FRAME_MS, framePlan, type SceneClock, type SceneConditions } from "./sceneFrames";

const at = (changes: Partial<SceneConditions> = {}): SceneConditions => ({
  shown: true,
  focused: true,
  reducedMotion: false,
  moving: true,
  held: false,
  ...changes,
});

describe("frame plan", () => {
  it.each([
    ["shown, focused and moving", at(), false, "moving"],
    ["hidden or minimised", at({ shown: false }), false, "none"],
    ["hidden while the view turns", at({ shown: false, moving: false }), true, "none"],
    ["input in progress", at({ held: true }), false, "none"],
    ["unfocused", at({ focused: false }), false, "still"],
    ["unfocused while the view turns", at({ focused: false, moving: false }), true, "still"],
    ["less motion asked for", at({ reducedMotion: true }), true, "still"],
    ["camera off", at({ moving: false }), false, "still"],
    ["camera off, the view turning to the pointer", at({ moving: false }), true, "moving"],
  ] as const)("%s", (_, conditions, settling, plan) => {
    expect(framePlan(conditions, settling)).toBe(plan);
  });
});

describe("scene scheduler", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] }));
  afterEach(() => vi.useRealTimers());

  const clock: SceneClock = {
    now: () => Date.now(),
    setTimeout: (run, ms) => setTimeout(run, ms) as unknown as number,
    clearTimeout: (id) => clearTimeout(id),
  };

  // A scheduler over a recording draw: each frame's time, step and whether it moved. The next `turning.frames`
  // frames answer that the view still turns.
  function scheduled(start: SceneConditions) {
    const frames: { at: number; seconds: number; moving: boolean }[] = [];
    const turning = { frames: 0 };
    const t0 = Date.now();
    const scheduler = createSceneScheduler(
      (seconds, moving) => {
        frames.push({ at: Date.now() - t0, seconds, moving });
        return turning.frames-- > 0;
      },
      start,
      clock,
    );
    return { scheduler, frames, turning };
  }

  it("draws at its rate while shown, focused and moving, each frame moving on by the time since the last", () => {
    const { frames } = scheduled(at());
    vi.advanceTimersByTime(10_000);
    expect(frames).toHaveLength(10_000 / FRAME_MS + 1);
    expect(frames[0]).toEqual({ at: 0, seconds: 0, moving: true });
    for (const [i, f] of frames.slice(1).entries()) expect(f).toEqual({ at: (i + 1) * FRAME_MS, seconds: FRAME_MS / 1000, moving: true });
  });

  // `settled`: the frames drawn once it went away: a hidden window none, an unfocused one a fine still frame
  // in place of the last coarse moving one.
  it.each([
    ["hidden", { shown: false }, []],
    ["minimised", { shown: false }, []],
    ["unfocused", { focused: false }, [{ at: 2 * FRAME_MS + CHANGE_MS, seconds: 0, moving: false }]],
    ["held by input", { held: true }, []],
  ] as const)("asks for no more frames while %s, and goes on from where it stood", (_, away, settled) => {
    const { scheduler, frames } = scheduled(at());
    vi.advanceTimersByTime(2 * FRAME_MS);
    scheduler.set(away);
    const drawn = frames.length;
    vi.advanceTimersByTime(60_000);
    expect(frames.slice(drawn)).toEqual(settled);
    expect(vi.getTimerCount()).toBe(0);

    const back = frames.length;
    scheduler.set(at());
    vi.advanceTimersByTime(FRAME_MS);
    // The first frame back moves by nothing: no jump for the minute it was away.
    expect(frames.slice(back).map((f) => f.seconds)).toEqual([0, FRAME_MS / 1000]);
  });

  it("starting hidden draws nothing until shown; starting unfocused draws one still frame", () => {
    const hidden = scheduled(at({ shown: false }));
    vi.advanceTimersByTime(5000);
    expect(hidden.frames).toEqual([]);
    hidden.scheduler.set({ shown: true });
    vi.advanceTimersByTime(0);
    expect(hidden.frames).toHaveLength(1);

    const unfocused = scheduled(at({ focused: false }));
    vi.advanceTimersByTime(5000);
    expect(unfocused.frames).toEqual([{ at: 0, seconds: 0, moving: false }]);
  });

  it("with less motion asked for draws once, and again only when something seen changes", () => {
    const { scheduler, frames } = scheduled(at({ reducedMotion: true }));
    scheduler.turn();
    vi.advanceTimersByTime(10_000);
    expect(frames).toEqual([{ at: 0, seconds: 0, moving: false }]);

    // A burst of changes (a palette fading) costs one frame every CHANGE_MS at most.
    for (let i = 0; i < 20; i++) {
      scheduler.invalidate();
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(10_000);
    expect(frames.map((f) => f.at)).toEqual([0, 10_000, 10_000 + CHANGE_MS, 10_000 + 2 * CHANGE_MS]);
    expect(frames.every((f) => !f.moving && f.seconds === 0)).toBe(true);
  });

  it("shows a change of what is seen soon after the last frame, not a whole frame later", () => {
    const { scheduler, frames } = scheduled(at());
    vi.advanceTimersByTime(FRAME_MS + 10);
    scheduler.invalidate();
    vi.advanceTimersByTime(2 * FRAME_MS);
    expect(frames.map((f) => f.at)).toEqual([0, FRAME_MS, FRAME_MS + CHANGE_MS, 2 * FRAME_MS + CHANGE_MS]);
  });

  it("with the camera still follows the pointer's turn until it settles, then asks for nothing", () => {
    const { scheduler, frames, turning } = scheduled(at({ moving: false }));
    vi.advanceTimersByTime(1000);
    expect(frames).toHaveLength(1);
    turning.frames = 2;
    scheduler.turn();
    vi.advanceTimersByTime(10_000);
    // The turn's frames: moving ones, until the draw answers that the view stands; then a still one in place
    // of the last coarse one.
    expect(frames.map((f) => f.moving)).toEqual([false, true, true, true, false]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("draws a resized canvas at once, input or not, but never while hidden", () => {
    const { scheduler, frames } = scheduled(at({ moving: false }));
    vi.advanceTimersByTime(100);
    scheduler.set({ held: true });
    scheduler.drawNow();
    expect(frames).toHaveLength(2);

    scheduler.set({ held: false, shown: false });
    scheduler.drawNow();
    vi.advanceTimersByTime(5000);
    expect(frames).toHaveLength(2);
    scheduler.set({ shown: true });
    vi.advanceTimersByTime(0);
    expect(frames).toHaveLength(3);
  });

  it("stops for good", () => {
    const { scheduler, frames } = scheduled(at());
    scheduler.stop();
    scheduler.invalidate();
    scheduler.drawNow();
    vi.advanceTimersByTime(5000);
    expect(frames).toEqual([]);
  });
});
