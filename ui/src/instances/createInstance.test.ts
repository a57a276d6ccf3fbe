import { describe, expect, it } from "vitest";

import {
  allocateId,
  availableLoaders,
  defaultName,
  type LoaderLists,
  loaderVersions,
  nameProblem,
  neoforgeGameVersion,
  wikiUrl,
} from "./createInstance";

describe("NeoForge version to game version", () => {
  it.each([
    ["21.1.77", "1.21.1"],
    ["20.2.3-beta", "1.20.2"],
    ["21.0.5", "1.21"],
    ["26.1.0.3", "26.1"],
    ["26.0.0.1", "26"],
    ["26.1.2.3-rc_1", "26.1.2"],
    ["47.1.79", "1.47.1"],
    ["junk", null],
    ["21.1", null],
    ["21.1.x", null],
    ["21.1.77-be ta", null],
    ["1.2.3.4.5", null],
  ])("%s belongs to %s", (version, game) => {
    expect(neoforgeGameVersion(version)).toBe(game);
  });
});

describe("loaders of a game version", () => {
  const lists: LoaderLists = {
    fabric: [{ loader: { version: "0.15.7" } }],
    quilt: null, // the query failed
    forge: { "1.20.4": ["1.20.4-49.0.31", "1.20.4-49.0.30"], "1.20.1": ["1.20.1-47.2.0"] },
    neoforge: ["20.4.237", "20.4.236-beta", "47.1.79"],
  };
  it.each([
    ["1.20.4", ["Fabric", "Neoforge", "Forge"]],
    ["1.20.1", ["Fabric", "Forge"]],
    ["1.21", ["Fabric"]],
  ])("%s offers %j", (game, loaders) => {
    expect([...availableLoaders(game, lists)].sort()).toEqual([...loaders].sort());
  });
  it("lists Forge by the part after the game version and NeoForge by its game version", () => {
    expect(loaderVersions("Forge", "1.20.4", lists)).toEqual(["49.0.31", "49.0.30"]);
    expect(loaderVersions("Neoforge", "1.20.4", lists)).toEqual(["20.4.237", "20.4.236-beta"]);
    expect(loaderVersions("Quilt", "1.20.4", lists)).toEqual([]);
  });
});

describe("default name", () => {
  it.each([
    [null, null, null, "Unnamed"],
    ["1.20.4", null, null, "1.20.4"],
    ["1.20.4", "Fabric", null, "1.20.4-fabric"],
    ["1.20.4", "Fabric", "0.15.7", "1.20.4-fabric0.15.7"],
    ["1.20.4", "Neoforge", "20.4.237", "1.20.4-neoforge20.4.237"],
  ] as const)("%s %s %s → %s", (game, loader, version, name) => {
    expect(defaultName(game, loader, version, "Unnamed")).toBe(name);
  });
});

describe("instance ids", () => {
  it("takes the name, then the name with the smallest free number", () => {
    expect(allocateId("Survival", [])).toBe("Survival");
    expect(allocateId("Survival", ["Survival"])).toBe("Survival 1");
    expect(allocateId("Survival", ["Survival", "Survival 1"])).toBe("Survival 2");
    expect(allocateId("Survival", ["Survival", "Survival 2"])).toBe("Survival 1");
  });

  it.each([
    ["", "blank"],
    ["   ", "blank"],
    [".", "dots"],
    ["..", "dots"],
    ["a/b", "separator"],
    ["a\\b", "separator"],
    ["C:", "separator"],
    ["a\nb", "control"],
    ["tab\there", "control"],
    ["del\x7f", "control"],
    ["next\u0085line", "control"],
    ["line\u2028sep", "control"],
    ["para\u2029sep", "control"],
    ["gnp.\u202eexe", "control"],
    ["isolate\u2066d", "control"],
    ["mark\u200f", "control"],
    ["é".repeat(128), "tooLong"],
  ])("refuses %j (%s)", (name, problem) => {
    expect(nameProblem(name)).toBe(problem);
    expect(allocateId(name, [])).toBeNull();
  });

  it.each(["My World", "1.20.1", ".hidden", "a..b", "é".repeat(127), "世界", "no\u00a0break", "👩\u200d🚀", "a\u202fb"])("takes %j", (name) => {
    expect(nameProblem(name)).toBeNull();
  });

  it("refuses a numbered id that would pass the length limit", () => {
    const name = "a".repeat(254);
    expect(allocateId(name, [])).toBe(name);
    expect(allocateId(name, [name])).toBeNull();
  });
});

describe("wiki page", () => {
  it.each([
    ["1.20.4", "en_us", "https://minecraft.wiki/w/Java_Edition_1.20.4"],
    ["1.20.4", "zh_cn", "https://zh.minecraft.wiki/w/Java%E7%89%881.20.4"],
    ["24w14a", "zh_tw", "https://zh.minecraft.wiki/w/Java%E7%89%8824w14a"],
  ])("%s in %s", (version, language, url) => {
    expect(wikiUrl(version, language)).toBe(url);
  });
});
