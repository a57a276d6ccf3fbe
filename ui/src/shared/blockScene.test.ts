import { describe, expect, it } from "vitest";

import {
  COLUMN_FLOATS,
  Material,
  materialAt,
  sceneColumns,
  terrainHeight,
  VIEW_DISTANCE,
  viewProjection,
} from "./blockScene";

function project(m: Float32Array, [x, y, z]: number[]): number[] {
  const clip = [0, 1, 2, 3].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
  return [clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]];
}

describe("block scene", () => {
  it.each([
    ["straight ahead lands in the middle", [0, 0, 10], [0, 0]],
    ["30° up, half the field of view, at the top edge", [0, 10 * Math.tan(Math.PI / 6), 10], [0, 1]],
    ["30° down at the bottom edge", [0, -5 * Math.tan(Math.PI / 6), 5], [0, -1]],
    ["+x ahead on the left", [10 * Math.tan(Math.PI / 6), 0, 10], [-1, 0]],
  ])("with a level camera, a point %s", (_, point, [sx, sy]) => {
    const [x, y, z] = project(viewProjection(1, 0, 0, 0, 0), point);
    expect(x).toBeCloseTo(sx, 5);
    expect(y).toBeCloseTo(sy, 5);
    expect(Math.abs(z)).toBeLessThan(1);
  });

  it("sees as far as the view distance, and a turned camera sees what it turned to", () => {
    const level = viewProjection(1.5, 0.5, 20, 0, 0);
    expect(project(level, [0.5, 20, VIEW_DISTANCE])[2]).toBeLessThan(1);
    expect(project(level, [0.5, 20, -1])[2]).toBeGreaterThan(1); // behind the camera
    const turned = viewProjection(1.5, 0.5, 20, 0.3, -0.2);
    const ahead = [0.5 + 10 * Math.sin(0.3) * Math.cos(-0.2), 20 + 10 * Math.sin(-0.2), 10 * Math.cos(0.3) * Math.cos(-0.2)];
    const [x, y] = project(turned, ahead);
    expect(x).toBeCloseTo(0, 5);
    expect(y).toBeCloseTo(0, 5);
  });

  it("builds the same landscape for the same place, water flat at sea level", () => {
    expect(terrainHeight(12, 345)).toBe(terrainHeight(12, 345));
    const a = sceneColumns(100, 1.6);
    const b = sceneColumns(100, 1.6);
    expect(a.length).toBe(b.length);
    expect(a.every((v, i) => v === b[i])).toBe(true);
    // Written into the array of an earlier edge (room for a run a block), or a new one when that is too short:
    // the same runs.
    const longer = new Float32Array(a.buffer.byteLength / 4 + 40).fill(9);
    const reused = sceneColumns(100, 1.6, longer);
    expect(reused.buffer === longer.buffer).toBe(true);
    const same = (c: Float32Array) => c.length === a.length && c.every((v, i) => v === a[i]);
    expect(same(reused)).toBe(true);
    expect(same(sceneColumns(100, 1.6, new Float32Array(8)))).toBe(true);
    // Each run carries its shown height, the heights beside its ends at -x and +x and the lowest in front of
    // it at -z, which hide the lower part of its sides (the first row's side towards the camera is whole); a
    // run is as long as its neighbours allow, and the runs of a row cover it without a gap.
    const shown = (x: number, z: number) => {
      const ground = terrainHeight(x, z);
      return materialAt(x, z, ground) === Material.Water ? 4 : ground;
    };
    const kind = (x: number, z: number) => `${shown(x, z)}/${materialAt(x, z, terrainHeight(x, z))}`;
    const blocksOf = (cols: Float32Array, row: number) => {
      const out: string[] = [];
      for (let i = 0; i < cols.length; i += COLUMN_FLOATS)
        if (cols[i + 1] === row)
          for (let k = 0; k < cols[i + 7]; k++) out.push(`${cols[i] + k}:${cols[i + 2]}/${Math.floor(cols[i + 3])}`);
      return out;
    };
    const wrong: number[] = [];
    let next = -Infinity;
    for (let i = 0; i < a.length; i += COLUMN_FLOATS) {
      const [x, row, height, slot, left, right, front, width] = a.subarray(i, i + COLUMN_FLOATS);
      const z = 100 + row;
      const run = Array.from({ length: width }, (_, k) => x + k);
      const fronts = run.map((bx) => (row === 0 ? -3 : shown(bx, z - 1)));
      const ok =
        run.every((bx) => kind(bx, z) === `${height}/${Math.floor(slot)}`) &&
        [left, right, front].join() === [shown(x - 1, z), shown(x + width, z), Math.min(...fronts)].join() &&
        (x === next || row !== a[i - COLUMN_FLOATS + 1]) &&
        (i === 0 || row !== a[i - COLUMN_FLOATS + 1] || kind(x - 1, z) !== kind(x, z));
      if (!ok) wrong.push(i / COLUMN_FLOATS);
      next = x + width;
    }
    expect(wrong).toEqual([]);
    // Row 1 of a camera one block on is row 2 of the one before.
    const nextRow = blocksOf(sceneColumns(101, 1.6), 1);
    expect(nextRow.length).toBeLessThan(blocksOf(a, 2).length);
    expect(blocksOf(a, 2).join()).toContain(nextRow.join());
    expect(Math.max(...a.filter((_, i) => i % COLUMN_FLOATS === 1))).toBe(VIEW_DISTANCE);
  });
});
