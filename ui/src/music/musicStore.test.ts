import { describe, expect, it } from "vitest";

import { restorePoint, volumeOf } from "../stores/music";

const tracks = [
  { name: "a.ogg", path: "/m/a.ogg" },
  { name: "b.wav", path: "/m/b.wav" },
];

describe("music player", () => {
  it.each([
    ["the stored track with its position", { path: "/m/b.wav", currentTime: 42.5 }, { index: 1, at: 42.5, found: true }],
    ["the stored track from its start at 0", { path: "/m/b.wav", currentTime: 0 }, { index: 1, at: 0, found: true }],
    ["the first track when the stored one is gone", { path: "/m/gone.mp3", currentTime: 42.5 }, { index: 0, at: 0, found: false }],
    ["the first track with nothing stored", null, { index: 0, at: 0, found: false }],
  ])("starts at %s", (_, last, point) => {
    expect(restorePoint(tracks, last)).toEqual(point);
  });

  it("starts nowhere in an empty folder", () => {
    expect(restorePoint([], { path: "/m/a.ogg", currentTime: 3 })).toBeNull();
  });

  it.each([
    [100, 25, false, 1],
    [100, 25, true, 0.25],
    [40, 100, false, 0.4],
    [150, 0, false, 1],
    [-5, 0, false, 0],
    [Number.NaN, 0, false, 0],
  ])("volume %s with %s in the background, backgrounded %s, is %s", (main, background, backgrounded, gain) => {
    expect(volumeOf(main, background, backgrounded)).toBe(gain);
  });
});
