import { describe, expect, it } from "vitest";

import { loaderTag, packDescription, packFormats, saveRows, screenshotKey, spawnOf } from "./panel";

describe("packFormats", () => {
  it.each([
    [{ pack: { min_format: [15] } }, "15+"],
    [{ pack: { min_format: [15], max_format: [15] } }, "15"],
    [{ pack: { min_format: [15, 0], max_format: [34, 1] } }, "15-34"],
    [{ pack: { min_format: 18, max_format: 18 } }, "18"],
    [{ pack: { max_format: [20] } }, "20"],
    [{ pack: { pack_format: 15 } }, null],
    [{ pack: { min_format: ["x"] } }, null],
    [{}, null],
    [null, null],
  ])("%j → %s", (metadata, shown) => expect(packFormats(metadata)).toBe(shown));
});

describe("packDescription", () => {
  it.each([
    [{ pack: { description: "Plain" } }, "Plain"],
    [{ pack: { description: { text: "A", extra: [{ text: "B" }, "C"] } } }, "ABC"],
    [{ pack: {} }, ""],
  ])("%j", (metadata, text) => expect(packDescription(metadata)).toBe(text));
});

describe("screenshotKey", () => {
  it.each([
    ["ArrowLeft", 0, 3, null],
    ["ArrowLeft", 2, 3, 1],
    ["ArrowRight", 1, 3, 2],
    ["ArrowRight", 2, 3, null],
    ["ArrowRight", 0, 0, null],
    ["Escape", 1, 3, "close"],
    ["Enter", 1, 3, null],
  ] as const)("%s at %i of %i", (key, index, count, result) => expect(screenshotKey(key, index, count)).toBe(result));
});

describe("loaderTag", () => {
  it.each([
    ["fabric", "Fabric"],
    ["quilt", "Quilt"],
    ["forge", "Forge"],
    ["neoforge", "Neoforge"],
    ["unknown", null],
  ])("%s", (loader, tag) => expect(loaderTag(loader)).toBe(tag));
});

describe("saveRows", () => {
  it("reads level.dat's Data, falls back to the folder name and sorts by last played", () => {
    expect(
      saveRows({
        old: { Data: { LevelName: "Old", GameType: 0, allowCommands: 0, LastPlayed: 1000 } },
        fresh: { Data: { LevelName: " ", GameType: 1, allowCommands: 1, LastPlayed: 5000 } },
        odd: { Data: { GameType: 7 } },
      }),
    ).toEqual([
      { folderName: "fresh", levelName: "fresh", gameType: "creative", cheats: true, lastPlayed: 5000, spawnX: 0, spawnZ: 0 },
      { folderName: "old", levelName: "Old", gameType: "survival", cheats: false, lastPlayed: 1000, spawnX: 0, spawnZ: 0 },
      { folderName: "odd", levelName: "odd", gameType: null, cheats: false, lastPlayed: null, spawnX: 0, spawnZ: 0 },
    ]);
  });
});

describe("spawnOf", () => {
  it.each([
    ["spawn.pos as a list", { spawn: { pos: [10, 64, -20] } }, { x: 10, z: -20 }],
    ["spawn.pos under the integer-array key", { spawn: { pos: { "I;": [-5, 70, 7] } } }, { x: -5, z: 7 }],
    ["the older SpawnX and SpawnZ", { SpawnX: 120, SpawnY: 64, SpawnZ: 8 }, { x: 120, z: 8 }],
    ["spawn.pos before SpawnX", { spawn: { pos: [1, 2, 3] }, SpawnX: 9, SpawnZ: 9 }, { x: 1, z: 3 }],
    ["a position of two numbers", { spawn: { pos: [1, 2] } }, { x: 0, z: 0 }],
    ["a position of texts", { spawn: { pos: ["1", "2", "3"] } }, { x: 0, z: 0 }],
    ["nothing", {}, { x: 0, z: 0 }],
  ])("%s", (_, data, spawn) => expect(spawnOf(data)).toEqual(spawn));
});
