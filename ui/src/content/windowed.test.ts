import { describe, expect, it } from "vitest";

import { windowOf } from "./windowed";

const OVERSCAN = 2;
const tall = (n: number, h: number): number[] => Array.from({ length: n }, () => h);

describe("windowOf", () => {
  // Entries of 50 pixels and gaps of 10: an entry every 60 pixels.
  it.each([
    ["the top of the list", 0, 200, { start: 0, end: 6, before: 0, after: 94 * 60 }],
    ["the middle", 600, 800, { start: 8, end: 16, before: 8 * 60, after: 84 * 60 }],
    ["an entry cut at the top counts", 630, 700, { start: 8, end: 14, before: 8 * 60, after: 86 * 60 }],
    ["the end", 5800, 6000, { start: 94, end: 100, before: 94 * 60, after: 0 }],
  ])("measured entries, %s", (_what, top, bottom, expected) => {
    expect(windowOf(tall(100, 50), 100, 10, top, bottom, OVERSCAN)).toEqual(expected);
  });

  it("takes entries not drawn yet as tall as the drawn ones on average", () => {
    // Two drawn, of 40 and 80: the other 98 count 60 each, 70 with the gap.
    const heights: (number | undefined)[] = [40, 80];
    const w = windowOf(heights, 100, 10, 3000, 3200, OVERSCAN);
    expect(w.before).toBe(50 + 90 + (w.start - 2) * 70);
    expect(w.before + (w.end - w.start) * 70 + w.after).toBe(50 + 90 + 98 * 70);
    expect(w.start).toBeGreaterThan(35);
  });

  it("draws the list whole when it is shorter than the view, and nothing of an empty one", () => {
    expect(windowOf(tall(3, 50), 3, 10, 0, 500, OVERSCAN)).toEqual({ start: 0, end: 3, before: 0, after: 0 });
    expect(windowOf([], 0, 10, 0, 500, OVERSCAN)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });
});
