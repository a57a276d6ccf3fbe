import { describe, expect, it } from "vitest";

import { StoredChunks, TileLoader } from "./mapTiles";
import { visibleTiles, type MapView } from "./worldMap";

const FULL = 0xffffffff;
const rowsWith = (chunks: [number, number][]): number[] => {
  const rows = Array<number>(32).fill(0);
  for (const [x, z] of chunks) rows[z] = (rows[z] | (1 << x)) >>> 0;
  return rows;
};

describe("stored chunks", () => {
  // Region (-1, 2) holds its chunk (3, 5), that is chunk (-29, 69); region (-1, -1) its last, chunk (-1, -1).
  const stored = new StoredChunks([
    { x: -1, z: 2, rows: rowsWith([[3, 5]]) },
    { x: -1, z: -1, rows: rowsWith([[31, 31]]) },
    { x: 0, z: 0, rows: Array<number>(32).fill(FULL) },
  ]);
  it.each([
    [-8, 17, 64, true],
    [-7, 17, 64, false],
    [-8, 16, 64, false],
    [-1, -1, 64, true],
    [-2, -1, 64, false],
    [-1, 0, 64, false],
    [0, 0, 64, true],
    [7, 7, 64, true],
    [8, 0, 64, false],
    [-29, 69, 16, true],
    [-28, 69, 16, false],
    // A tile across four regions holds what any of them holds.
    [-1, -1, 1024, true],
    [0, -2, 1024, false],
  ])("tile (%i, %i) of %i blocks holds a chunk: %s", (tx, tz, size, holds) => {
    expect(stored.holdsTile(tx, tz, size)).toBe(holds);
  });
});

// A fetch whose answers the test gives, in any order.
function fakeBackEnd() {
  const asked: string[] = [];
  const answers = new Map<string, { resolve: (p: string) => void; reject: (e: unknown) => void }>();
  const fetch = (tx: number, tz: number) =>
    new Promise<string>((resolve, reject) => {
      asked.push(`${tx},${tz}`);
      answers.set(`${tx},${tz}`, { resolve, reject });
    });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const answer = async (key: string) => {
    answers.get(key)!.resolve(`picture ${key}`);
    await settle();
  };
  const fail = async (key: string) => {
    answers.get(key)!.reject(new Error("no"));
    await settle();
  };
  const failures: string[] = [];
  const loader = new TileLoader<string>({ fetch, loaded: () => {}, failed: (key) => failures.push(key), changed: () => {} });
  return { asked, answer, fail, failures, loader };
}

// The map fully zoomed out in a window of 840 by 532: 56 by 35 tiles of 64 blocks.
const FAR: MapView = { scale: 0.15, centerX: 0, centerZ: 0 };
const farRange = visibleTiles(FAR, 540, 340, 64);

describe("tile loader", () => {
  it("asks the nearest tile alone, then only tiles over stored chunks, nearest first, four at a time", async () => {
    const b = fakeBackEnd();
    b.loader.show(FAR, farRange, 64);
    expect(b.asked).toEqual(["-1,-1"]);
    // The first tile is on screen; more may go, but not before the stored chunks are known.
    b.loader.setLimit(4);
    await b.answer("-1,-1");
    expect(b.asked).toHaveLength(1);

    // One region of the world, (0, 0): its 8 by 8 tiles, the ones nearest the middle first.
    b.loader.knowStored(new StoredChunks([{ x: 0, z: 0, rows: Array<number>(32).fill(FULL) }]));
    expect(b.asked).toEqual(["-1,-1", "0,0", "1,0", "0,1", "1,1"]);
    expect(b.loader.pending).toBe(64);
    for (let i = 1; i < 100 && b.loader.pending > 0; i++) await b.answer(b.asked[i]);
    expect(b.asked).toHaveLength(65);
    expect(new Set(b.asked).size).toBe(65);
    expect(b.asked.slice(1).every((k) => k.split(",").every((n) => Number(n) >= 0 && Number(n) < 8))).toBe(true);
    expect(b.loader.pending).toBe(0);
  });

  it("drops what the view left: queued tiles are never asked for, and a late answer is not kept", async () => {
    const b = fakeBackEnd();
    b.loader.setLimit(2);
    b.loader.knowStored(new StoredChunks([{ x: 0, z: 0, rows: Array<number>(32).fill(FULL) }]));
    const near: MapView = { scale: 1, centerX: 256, centerZ: 256 };
    b.loader.show(near, visibleTiles(near, 256, 256, 64), 64);
    expect(b.asked).toHaveLength(2);
    // 5 by 5 tiles in view, all over the stored region.
    expect(b.loader.pending).toBe(25);

    // Far away, where the world holds region (40, 0) only.
    b.loader.knowStored(new StoredChunks([{ x: 40, z: 0, rows: Array<number>(32).fill(FULL) }]));
    const away: MapView = { scale: 1, centerX: 40 * 512 + 256, centerZ: 256 };
    b.loader.show(away, visibleTiles(away, 256, 256, 64), 64);
    // The two still on their way hold the slots; nothing of the old view waits behind them.
    expect(b.loader.pending).toBe(2 + 25);
    const [first, second] = b.asked;
    await b.answer(first);
    await b.answer(second);
    expect(b.loader.tiles.has(first)).toBe(false);
    expect(b.loader.tiles.has(second)).toBe(false);
    expect(b.asked.slice(2).every((k) => Number(k.split(",")[0]) >= 40 * 8)).toBe(true);
  });

  it("without a list of stored chunks asks every tile in view; a failed tile is not asked again", async () => {
    const b = fakeBackEnd();
    b.loader.setLimit(4);
    const view: MapView = { scale: 1, centerX: 0, centerZ: 0 };
    const range = visibleTiles(view, 256, 128, 64);
    b.loader.show(view, range, 64);
    await b.fail("-1,-1");
    expect(b.failures).toEqual(["-1,-1"]);
    b.loader.knowStored(null);
    for (let i = 1; i < 100 && b.loader.pending > 0; i++) await b.answer(b.asked[i]);
    const all = (range.maxX - range.minX + 1) * (range.maxZ - range.minZ + 1);
    expect(b.asked).toHaveLength(all);
    b.loader.show(view, range, 64);
    expect(b.asked).toHaveLength(all);
    // A reset asks everything anew, the failed tile too.
    b.loader.reset();
    b.loader.show(view, range, 64);
    expect(b.asked.at(-1)).toBe("-1,-1");
  });
});
