import { describe, expect, it } from "vitest";

import { clockText, nextIndex, previousStep, stepAtEnd } from "./playback";

describe("track order", () => {
  it.each([
    ["after 2 s goes to the previous track", 2, 3, 5, { restart: false, index: 2 }],
    ["after 3 s still goes back", 3, 3, 5, { restart: false, index: 2 }],
    ["after 4 s restarts the track", 4, 3, 5, { restart: true }],
    ["wraps from the first to the last", 0, 0, 5, { restart: false, index: 4 }],
    ["without a current track goes to the last", 10, -1, 5, { restart: false, index: 4 }],
    ["with no tracks goes nowhere", 0, -1, 0, { restart: false, index: -1 }],
  ])("previous %s", (_, time, index, count, step) => {
    expect(previousStep(time, index, count)).toEqual(step);
  });

  it.each([
    ["the next track", 1, 5, false, 2],
    ["wraps after the last", 4, 5, false, 0],
    ["from no track, the first", -1, 5, false, 0],
    ["a single track with shuffle, that track", 0, 1, true, 0],
    ["nothing with no tracks", -1, 0, true, -1],
  ])("next is %s", (_, index, count, shuffle, next) => {
    expect(nextIndex(index, count, shuffle, () => 0.5)).toBe(next);
  });

  it("shuffles to any other track, never the current one", () => {
    for (const [index, count] of [[0, 2], [1, 2], [0, 5], [2, 5], [4, 5]]) {
      const reached = new Set<number>();
      for (const r of [0, 0.2, 0.25, 0.4, 0.5, 0.6, 0.75, 0.8, 0.999999, 0.9999999999999999]) {
        reached.add(nextIndex(index, count, true, () => r));
      }
      const others = [...Array(count).keys()].filter((i) => i !== index);
      expect([...reached].sort(), `${index} of ${count}`).toEqual(others);
    }
  });

  it.each([
    ["repeat restarts the track", 2, 5, true, false, { restart: true }],
    ["otherwise the next one", 2, 5, false, false, { restart: false, index: 3 }],
    ["wrapping", 4, 5, false, false, { restart: false, index: 0 }],
    ["shuffle picks another", 0, 2, false, true, { restart: false, index: 1 }],
  ])("at the end, %s", (_, index, count, repeat, shuffle, step) => {
    expect(stepAtEnd(index, count, repeat, shuffle, () => 0)).toEqual(step);
  });
});

describe("player clock", () => {
  it.each([
    [0, "00:00"],
    [59.9, "00:59"],
    [61, "01:01"],
    [600, "10:00"],
    [6000, "100:00"],
    [Number.NaN, "00:00"],
    [Number.POSITIVE_INFINITY, "00:00"],
    [-3, "00:00"],
  ])("%s s reads %s", (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });
});
