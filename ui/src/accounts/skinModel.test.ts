import { describe, expect, it } from "vitest";

import { ARM_TURN, figureScale, skinParts } from "./skinModel";

describe("skin preview figure", () => {
  it("fills 85 % of the fitting size of 80 × 120 with the whole figure, hat and turned arms included", () => {
    const scale = figureScale(80, 120);
    // The figure is taller than wide: its height with the hat's half unit above it decides.
    expect(scale * 32.5).toBeCloseTo(0.85 * 120, 9);
    const reach = 16 + 2 * (12 * Math.sin(ARM_TURN) + 0.25);
    expect(reach * scale).toBeLessThan(80);
  });

  it.each([
    ["wide", false, false, 4, 6],
    ["slim", true, false, 3, 6],
    ["64×32", false, true, 4, 1], // the hat only
  ])("%s skins: arm width, outer layers, mirrored parts", (_, slim, legacy, armWidth, overlays) => {
    const parts = skinParts(slim, legacy);
    const arms = parts.filter((p) => p.turn !== 0);
    expect(arms.map((a) => [a.at.w, Math.sign(a.turn)])).toEqual([
      [armWidth, 1],
      [armWidth, -1],
    ]);
    // The arms hang beside the body, which spans 4 to 12.
    expect(arms[0].at.x + arms[0].at.w).toBe(4);
    expect(arms[1].at.x).toBe(12);
    expect(parts.filter((p) => p.overlay).length).toBe(overlays);
    // A 64×32 picture lends its one arm and leg, mirrored, to the other side.
    expect(parts.filter((p) => p.mirror).length).toBe(legacy ? 2 : 0);
    expect(parts.at(-1)!.skin).toEqual({ x: 8, y: 8, w: 8, h: 8 }); // the head last, over the rest
  });
});
