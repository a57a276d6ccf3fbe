import { describe, expect, it } from "vitest";

import {
  blockAt,
  dimensionId,
  easeScale,
  firstTile,
  isKept,
  resetView,
  tileRequest,
  tilesToLoad,
  visibleTiles,
  wheelFactor,
  zoomAround,
} from "./worldMap";

const SETTINGS = {
  instanceId: "Full",
  folderName: "sample-map",
  dimension: "overworld",
  tileSize: 64,
  water: true,
  shading: false,
  altitudeShading: true,
};

describe("tile requests", () => {
  it.each([
    [-1, 0, -32, 32],
    [0, 0, 32, 32],
    [2, -3, 160, -160],
  ])("tile (%i, %i) at size 64 is centred on x %i, z %i", (tx, tz, x, z) => {
    expect(tileRequest(SETTINGS, tx, tz)).toEqual({
      instanceId: "Full",
      folderName: "sample-map",
      width: 64,
      height: 64,
      centerX: x,
      centerZ: z,
      dimension: "minecraft:overworld",
      water: true,
      shading: false,
      altitudeShading: true,
    });
  });

  it.each([
    ["overworld", "minecraft:overworld"],
    ["minecraft:the_nether", "minecraft:the_nether"],
    ["mymod:sky", "mymod:sky"],
  ])("dimension %s is asked as %s", (given, asked) => expect(dimensionId(given)).toBe(asked));
});

describe("the view", () => {
  it.each([
    ["512 px on the short side: one block a pixel", 800, 512, 0.15, 64, 1],
    ["a small map is kept at the smallest scale", 40, 40, 0.15, 64, 0.15],
    ["a huge map at the largest", 99999, 99999, 0.15, 64, 64],
    ["not measured yet", 0, 0, 0.15, 64, 1],
  ])("reset: %s", (_, w, h, min, max, scale) => {
    expect(resetView(w, h, 100, -50, min, max)).toEqual({ scale, centerX: 100, centerZ: -50 });
  });

  it("covers the tiles the view touches, negative ones included", () => {
    expect(visibleTiles({ scale: 1, centerX: 0, centerZ: 0 }, 256, 128, 64)).toEqual({ minX: -2, maxX: 2, minZ: -1, maxZ: 1 });
    expect(visibleTiles({ scale: 2, centerX: 32, centerZ: 32 }, 128, 128, 64)).toEqual({ minX: 0, maxX: 1, minZ: 0, maxZ: 1 });
  });

  it("keeps tiles up to three beyond the visible ones", () => {
    const range = { minX: 0, maxX: 2, minZ: 0, maxZ: 2 };
    expect([isKept(-3, 0, range), isKept(-4, 0, range), isKept(5, 5, range), isKept(6, 0, range)]).toEqual([true, false, true, false]);
  });

  it("asks for the tiles nearest the middle first and skips the ones known", () => {
    const view = { scale: 1, centerX: 32, centerZ: 32 };
    const order = tilesToLoad(view, { minX: -1, maxX: 1, minZ: -1, maxZ: 1 }, 64, (tx, tz) => tx === 1 && tz === 0);
    expect(order[0]).toEqual({ tx: 0, tz: 0 });
    expect(order).toHaveLength(8);
    expect(order).not.toContainEqual({ tx: 1, tz: 0 });
    // The four corners come last.
    expect(order.slice(4).map(({ tx, tz }) => Math.abs(tx) + Math.abs(tz))).toEqual([2, 2, 2, 2]);
  });

  // The tile asked for when a save is picked must be the one its map asks for first, ties on tile edges included.
  it.each([
    [-32, 0],
    [0, 0],
    [64, -64],
    [5, 200],
    [-1000, -17],
  ])("the first tile of a map centred on x %i, z %i is the first the map asks for", (x, z) => {
    const view = { scale: 0.5, centerX: x, centerZ: z };
    const expected = tilesToLoad(view, visibleTiles(view, 800, 260, 64), 64, () => false)[0];
    expect(firstTile(x, z, 64)).toEqual(expected);
  });
});

describe("zoom", () => {
  it.each([
    ["100 pixels down", 100, 0, false, Math.exp(-0.16)],
    ["3 lines up", -3, 1, false, Math.exp(0.0016 * 48)],
    ["1 page down", 1, 2, false, Math.exp(-0.0016 * 120)],
    ["a pinch of 10", -10, 0, true, Math.exp(0.1)],
    ["a huge step in, kept at 5", -5000, 0, false, 5],
    ["a huge pinch out, kept at 0.2", 1000, 0, true, 0.2],
  ])("%s", (_, delta, mode, pinch, factor) => expect(wheelFactor(delta, mode, pinch)).toBeCloseTo(factor, 10));

  it("keeps the block under the pointer where it was", () => {
    const view = { scale: 1, centerX: 10, centerZ: 20 };
    const under = blockAt(view, 400, 300, 50, 260);
    const zoomed = zoomAround(400, 300, 3.5, 50, 260, under.x, under.z);
    const after = blockAt(zoomed, 400, 300, 50, 260);
    expect(after.x).toBeCloseTo(under.x, 9);
    expect(after.z).toBeCloseTo(under.z, 9);
    expect(zoomed.scale).toBe(3.5);
  });

  it("eases a quarter of the way per frame and lands on the target", () => {
    expect(easeScale(1, 2)).toBe(1.25);
    let scale = 1;
    let frames = 0;
    while (scale !== 2 && frames < 100) {
      scale = easeScale(scale, 2);
      frames++;
    }
    expect(scale).toBe(2);
    expect(frames).toBeLessThan(40);
  });
});
