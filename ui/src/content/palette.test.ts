import { describe, expect, it } from "vitest";

import type { Instance } from "../types";
import {
  curseforgeResults,
  escapeAction,
  matchCommands,
  matchInstances,
  modrinthResults,
  moveSelection,
  searchParams,
} from "./palette";

const TITLES = {
  launchInstance: "Launch an instance",
  createInstance: "Create an instance",
  addAccount: "Add a game profile",
  searchModrinth: "Search on Modrinth",
  searchCurseForge: "Search on CurseForge",
};

const instance = (name: string, minecraft: string, loader: string | null, played: number | null): Instance =>
  ({
    id: name,
    installed: true,
    has_background: false,
    last_played: played,
    config: { name, runtime: { minecraft, mod_loader_type: loader } },
  }) as unknown as Instance;

const INSTANCES = [
  instance("Skyblock", "1.20.1", "Fabric", 100),
  instance("Plain", "1.21", null, null),
  instance("Create", "1.20.1", "Forge", 300),
  instance("Old", "1.12.2", null, 50),
];

describe("palette lists", () => {
  it.each([
    ["", ["launchInstance", "createInstance", "addAccount", "searchModrinth", "searchCurseForge"]],
    ["SEARCH", ["searchModrinth", "searchCurseForge"]],
    ["an inst", ["launchInstance", "createInstance"]],
    ["skyblock", []],
  ])("commands for %j", (text, found) => expect(matchCommands(TITLES, text)).toEqual(found));

  it.each([
    ["", ["Create", "Skyblock", "Old", "Plain"]],
    ["1.20", ["Create", "Skyblock"]],
    ["vanilla", ["Old", "Plain"]],
    ["fabric", ["Skyblock"]],
    ["SKY", ["Skyblock"]],
    ["nothing", []],
  ])("instances for %j, most recently played first", (text, names) => {
    expect(matchInstances(INSTANCES, text).map((i) => i.config.name)).toEqual(names);
  });
});

describe("palette keys", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [0, 1, 0, 0],
  ])("from %i by %i of %i lands on %i", (from, by, count, to) => expect(moveSelection(from, by, count)).toBe(to));

  it.each([
    ["text", "modrinth", "clear"],
    ["text", "root", "clear"],
    ["", "launch", "root"],
    ["", "root", "close"],
  ] as const)("Escape with %j in %s: %s", (text, mode, action) => expect(escapeAction(text, mode)).toBe(action));
});

describe("palette search", () => {
  it("sends the trimmed text with the first page of each repository", () => {
    expect(searchParams("modrinth", "  sodium ")).toEqual({ query: "sodium", offset: 0, limit: 20 });
    expect(searchParams("curseforge", "jei")).toEqual({ searchFilter: "jei", index: 0, pageSize: 20, gameId: 432 });
  });

  it("reads Modrinth hits: loaders among the categories, the kind from the project type", () => {
    const answer = {
      hits: [
        { project_id: "AANobbMI", title: "Sodium", author: "jellysquid", icon_url: "https://cdn.modrinth.com/i.png", categories: ["fabric", "quilt", "optimization"], project_type: "mod" },
        { slug: "only-slug", project_type: "shader", categories: "broken" },
        { title: "no id" },
      ],
    };
    expect(modrinthResults(answer)).toEqual([
      { id: "AANobbMI", title: "Sodium", author: "jellysquid", icon: "https://cdn.modrinth.com/i.png", loaders: ["fabric", "quilt"], kind: "categoryMod" },
      { id: "only-slug", title: "only-slug", author: "", icon: null, loaders: [], kind: "categoryShader" },
    ]);
    expect(modrinthResults(null)).toEqual([]);
  });

  it("reads CurseForge mods: loaders from the latest files, the kind from the class id", () => {
    const answer = {
      data: [
        { id: 238222, name: "JEI", classId: 6, authors: [{ name: "mezz" }, { name: "x" }], logo: { thumbnailUrl: "t.png" }, latestFilesIndexes: [{ modLoader: 1 }, { modLoader: 6 }, { modLoader: 1 }] },
        { id: 5, name: "Pack", classId: 4471, latestFilesIndexes: [{ modLoader: 0 }] },
        { id: 6, name: "Textures", classId: 12 },
        { id: "7", name: "bad id" },
      ],
    };
    expect(curseforgeResults(answer)).toEqual([
      { id: 238222, title: "JEI", author: "mezz, x", icon: "t.png", loaders: ["forge", "neoforge"], kind: "categoryMod" },
      { id: 5, title: "Pack", author: "", icon: null, loaders: [], kind: "categoryModpack" },
      { id: 6, title: "Textures", author: "", icon: null, loaders: [], kind: "categoryResourcepack" },
    ]);
  });
});
