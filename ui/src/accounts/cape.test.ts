import { describe, expect, it } from "vitest";

import { capeAccepted } from "./cape";

describe("cape pictures", () => {
  it.each([
    [64, 32, true],
    [128, 64, true],
    [1024, 512, true],
    [1280, 638, true], // 2.006
    [1280, 636, false], // 2.013
    [64, 33, false],
    [64, 31, false],
    [32, 16, false],
    [96, 48, false],
    [64, 64, false],
    [0, 0, false],
  ])("%i × %i is shown: %s", (w, h, shown) => {
    expect(capeAccepted(w, h)).toBe(shown);
  });
});
