import { describe, expect, it } from "vitest";

import {
  AnswerCache,
  curseforgeCards,
  curseforgePages,
  curseforgeParams,
  firstChipPage,
  initialFilters,
  modrinthCards,
  modrinthPages,
  modrinthParams,
  pageNumbers,
  shortSource,
  versionChoices,
  type SearchFilters,
} from "./repository";

const filters = (over: Partial<SearchFilters>): SearchFilters => ({
  query: "",
  loaders: [],
  versions: [],
  categories: [],
  page: 1,
  ...over,
});

describe("Modrinth search parameters", () => {
  it.each([
    {
      name: "fabric with two versions: the type, one loader list, one version list",
      kind: "mod" as const,
      f: filters({ loaders: ["fabric"], versions: ["1.20.1", "1.20.4"] }),
      facets: [["project_type:mod"], ["categories:fabric"], ["versions:1.20.1", "versions:1.20.4"]],
    },
    {
      name: "categories join as one list of alternatives",
      kind: "pack" as const,
      f: filters({ categories: ["magic", "quests"] }),
      facets: [["project_type:modpack"], ["categories:magic", "categories:quests"]],
    },
    {
      name: "a resource pack list sends no loader",
      kind: "resourcepack" as const,
      f: filters({ loaders: ["fabric"], versions: ["1.20.1"] }),
      facets: [["project_type:resourcepack"], ["versions:1.20.1"]],
    },
  ])("$name", ({ kind, f, facets }) => {
    expect(JSON.parse(modrinthParams(kind, f).facets)).toEqual(facets);
  });

  it.each([
    { query: "  lanterns ", page: 3, expected: { query: "lanterns", offset: 40, limit: 20 } },
    { query: "   ", page: 1, expected: { offset: 0, limit: 20 } },
  ])("text $query on page $page", ({ query, page, expected }) => {
    expect(modrinthParams("mod", filters({ query, page }))).toEqual({ ...expected, facets: '[["project_type:mod"]]' });
  });
});

describe("CurseForge search parameters", () => {
  it("takes at most four versions and five loaders, adds the game, sends category ids", () => {
    const p = curseforgeParams(
      "mod",
      filters({
        query: " storage ",
        versions: ["1.21", "1.20.4", "1.20.1", "1.19.2", "1.18.2"],
        loaders: ["fabric", "forge", "quilt", "neoforge", "liteloader", "cauldron"],
        categories: ["magic", "storage"],
        page: 2,
      }),
    );
    expect(p).toEqual({
      classId: 6,
      searchFilter: "storage",
      gameVersions: '["1.21","1.20.4","1.20.1","1.19.2"]',
      modLoaderTypes: "[4,1,5,6,3]",
      categoryIds: "[419,420]",
      index: 20,
      pageSize: 20,
      gameId: 432,
    });
  });

  it.each([
    { kind: "mod" as const, classId: 6 },
    { kind: "resourcepack" as const, classId: 12 },
    { kind: "pack" as const, classId: 4471 },
  ])("leaves out empty lists ($kind)", ({ kind, classId }) => {
    // Resource packs never send loaders, even when one is selected.
    const p = curseforgeParams(kind, filters({ loaders: kind === "resourcepack" ? ["fabric"] : [] }));
    expect(p).toEqual({ classId, index: 0, pageSize: 20, gameId: 432 });
  });
});

describe("filters of a new list", () => {
  it.each([
    { kind: "mod" as const, instance: { minecraft: "1.20.1", loader: "Fabric" }, loaders: ["fabric"], versions: ["1.20.1"] },
    { kind: "mod" as const, instance: { minecraft: "1.20.1", loader: null }, loaders: [], versions: ["1.20.1"] },
    { kind: "resourcepack" as const, instance: { minecraft: "1.21", loader: "Quilt" }, loaders: [], versions: ["1.21"] },
    { kind: "pack" as const, instance: null, loaders: [], versions: [] },
  ])("$kind of $instance.loader $instance.minecraft", ({ kind, instance, loaders, versions }) => {
    expect(initialFilters(kind, instance)).toEqual({ query: "", loaders, versions, categories: [], page: 1 });
  });
});

describe("pages", () => {
  it.each([
    { current: 8, pages: 16, shown: [1, "…", 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "…", 16] },
    { current: 15, pages: 15, shown: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15] },
    { current: 1, pages: 1, shown: [1] },
    { current: 7, pages: 30, shown: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "…", 30] },
    { current: 24, pages: 30, shown: [1, "…", 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30] },
    { current: 23, pages: 30, shown: [1, "…", 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, "…", 30] },
  ])("page $current of $pages", ({ current, pages, shown }) => {
    expect(pageNumbers(current, pages)).toEqual(shown);
  });

  it.each([
    { answer: { total_hits: 41 }, modrinth: 3 },
    { answer: { total_hits: 0 }, modrinth: 1 },
    { answer: {}, modrinth: 1 },
  ])("Modrinth $answer", ({ answer, modrinth }) => expect(modrinthPages(answer)).toBe(modrinth));

  it.each([
    { answer: { pagination: { totalCount: 40 } }, pages: 2 },
    { answer: { pagination: { totalCount: 0 } }, pages: 1 },
    { answer: { data: [] }, pages: 0 },
  ])("CurseForge $answer", ({ answer, pages }) => expect(curseforgePages(answer)).toBe(pages));
});

describe("version chips", () => {
  const manifest = [
    { id: "1.20.1", type: "release", releaseTime: "2023-06-12T00:00:00+00:00" },
    { id: "24w14a", type: "snapshot", releaseTime: "2024-04-03T00:00:00+00:00" },
    { id: "1.21", type: "release", releaseTime: "2024-06-13T00:00:00+00:00" },
    { id: "1.20.4", type: "release", releaseTime: "2023-12-07T00:00:00+00:00" },
  ];

  it.each([
    { instance: "1.20.4", choices: ["1.21", "1.20.4", "1.20.1"] },
    { instance: "24w14a", choices: ["24w14a", "1.21", "1.20.4", "1.20.1"] },
    { instance: null, choices: ["1.21", "1.20.4", "1.20.1"] },
  ])("releases newest first with the instance's $instance", ({ instance, choices }) => {
    expect(versionChoices(manifest, instance)).toEqual(choices);
  });

  const many = Array.from({ length: 20 }, (_, i) => `1.${20 - i}`);
  it.each([
    { selected: ["1.20"], page: 0 },
    { selected: ["1.14"], page: 1 },
    { selected: ["9.9", "1.8"], page: 2 },
    { selected: [], page: 0 },
  ])("start on the page of $selected", ({ selected, page }) => {
    expect(firstChipPage(many, selected)).toBe(page);
  });
});

describe("answer cache", () => {
  it("drops the least recently used answer once full", () => {
    const cache = new AnswerCache<number>(3);
    cache.set("a", 1);
    cache.set("b", 2);
    cache.set("c", 3);
    expect(cache.get("a")).toBe(1); // a is now the most recent
    cache.set("d", 4);
    expect([cache.get("a"), cache.get("b"), cache.get("c"), cache.get("d")]).toEqual([1, undefined, 3, 4]);
    expect(cache.size).toBe(3);
  });

  it("replacing a key keeps one entry", () => {
    const cache = new AnswerCache<string>(2);
    cache.set("a", "old");
    cache.set("a", "new");
    cache.set("b", "b");
    expect(cache.get("a")).toBe("new");
    expect(cache.size).toBe(2);
  });
});

describe("result cards", () => {
  it("read a Modrinth hit: loader tags only among its categories", () => {
    const [card] = modrinthCards({
      hits: [{ project_id: "AANobbMI", title: "Sodium", author: "jellysquid3", description: "Fast", icon_url: "", categories: ["fabric", "optimization", "quilt"] }],
    });
    expect(card).toEqual({ id: "AANobbMI", title: "Sodium", authors: ["jellysquid3"], description: "Fast", icon: null, loaders: ["fabric", "quilt"] });
  });

  it("read a CurseForge mod: authors, thumbnail, loaders from the latest files", () => {
    const [card] = curseforgeCards({
      data: [
        {
          id: 238222,
          name: "JEI",
          summary: "View items",
          authors: [{ name: "mezz" }, { name: "helper" }],
          logo: { thumbnailUrl: "https://media.forgecdn.net/t.png", url: "https://media.forgecdn.net/u.png" },
          latestFilesIndexes: [{ modLoader: 1 }, { modLoader: 6 }, { modLoader: 1 }, { modLoader: 0 }],
        },
      ],
    });
    expect(card).toEqual({
      id: "238222",
      title: "JEI",
      authors: ["mezz", "helper"],
      description: "View items",
      icon: "https://media.forgecdn.net/t.png",
      loaders: ["forge", "neoforge"],
    });
  });

  it("survive answers of another shape", () => {
    expect(modrinthCards({ error: "not_found" })).toEqual([]);
    expect(curseforgeCards(null)).toEqual([]);
  });
});

describe("source address", () => {
  it.each([
    { address: "https://github.com/CaffeineMC/sodium-fabric.git", short: "CaffeineMC/sodium-fabric" },
    { address: "https://www.github.com/owner/name/tree/main", short: "owner/name" },
    { address: "https://gitlab.com/owner/name", short: null },
    { address: "https://github.com/owner", short: null },
    { address: "not an address", short: null },
    { address: null, short: null },
  ])("$address", ({ address, short }) => expect(shortSource(address, "github.com")).toBe(short));
});
