// Searching the two mod repositories: the parameters each search sends, the pages it shows, the version chips,
// the answers kept in memory, and what a result card and a detail panel read from either repository's JSON.
// Kept apart from the views so it is tested without a page.

export type Repository = "modrinth" | "curseforge";
export type ProjectKind = "mod" | "resourcepack" | "pack";

export const PAGE_SIZE = 20;
export const CURSEFORGE_GAME_ID = 432;

export const CURSEFORGE_CLASS: Record<ProjectKind, number> = { mod: 6, resourcepack: 12, pack: 4471 };
export const CURSEFORGE_LOADER: Record<string, number> = {
  any: 0,
  forge: 1,
  cauldron: 2,
  liteloader: 3,
  fabric: 4,
  quilt: 5,
  neoforge: 6,
};
const MODRINTH_TYPE: Record<ProjectKind, string> = { mod: "mod", resourcepack: "resourcepack", pack: "modpack" };

// The loaders the filter offers, as sent and as shown.
export const LOADERS = [
  { value: "fabric", label: "Fabric" },
  { value: "forge", label: "Forge" },
  { value: "neoforge", label: "NeoForge" },
  { value: "quilt", label: "Quilt" },
] as const;

// The category chips of each list: Modrinth by slug, CurseForge by slug with the category id it sends.
export const CATEGORIES: Record<Repository, Record<ProjectKind, readonly (readonly [string, number])[]>> = {
  curseforge: {
    mod: [
      ["adventure-rpg", 422], ["armor-weapons-tools", 434], ["world-gen", 406], ["technology", 412], ["magic", 419],
      ["storage", 420], ["library-api", 421], ["map-information", 423], ["utility-qol", 5191],
      ["server-utility", 435], ["mc-food", 436], ["performance", 6814], ["bug-fixes", 6821], ["redstone", 4558],
      ["cosmetic", 424], ["mc-miscellaneous", 425],
    ],
    resourcepack: [
      ["crafted", 4252], ["photo-realistic", 4255], ["semi-realistic", 4259], ["simple", 4256],
      ["traditional", 4258], ["animated", 4253], ["modern", 4254], ["themed", 4257], ["mod-support", 4261],
      ["rpg", 4264], ["gameplay", 4266], ["gui", 4268], ["sound", 4269], ["environment", 4270],
      ["world-gen", 4271], ["blocks", 4273], ["items", 4274], ["mobs", 4275], ["weather", 4276],
    ],
    pack: [
      ["tech", 4472], ["magic", 4473], ["sci-fi", 4474], ["adventure-and-rpg", 4475], ["exploration", 4476],
      ["mini-game", 4477], ["quests", 4478], ["hardcore", 4479], ["map-based", 4480], ["small-light", 4481],
      ["extra-large", 4482], ["combat", 4483], ["multiplayer", 4484], ["ftb", 4487], ["skyblock", 4736],
      ["vanilla-plus", 5128], ["horror", 7418], ["expert", 9243],
    ],
  },
  modrinth: {
    mod: slugs(
      "adventure cursed decoration economy equipment food game-mechanics library magic management minigame mobs " +
        "optimization social storage technology transportation utility worldgen",
    ),
    resourcepack: slugs(
      "16x 32x 64x 128x 256x faithful photo-realistic semi-realistic simple modern theme-based classic dark " +
        "medieval anime cartoon pixel-art vanilla-plus utility other",
    ),
    pack: slugs("adventure challenging combat kitchen-sink lightweight magic multiplayer optimization quests technology"),
  },
};

function slugs(list: string): (readonly [string, number])[] {
  return list.split(" ").map((s) => [s, 0] as const);
}

// Resource packs do not depend on a mod loader: their lists have no loader filter.
export function hasLoaderFilter(kind: ProjectKind): boolean {
  return kind !== "resourcepack";
}

export interface SearchFilters {
  query: string;
  loaders: string[];
  versions: string[];
  categories: string[];
  page: number;
}

// Where a list starts: the current instance's loader and game version, page 1.
export function initialFilters(
  kind: ProjectKind,
  instance: { minecraft?: string | null; loader?: string | null } | null,
): SearchFilters {
  const loader = instance?.loader?.toLowerCase();
  return {
    query: "",
    loaders: loader && hasLoaderFilter(kind) ? [loader] : [],
    versions: instance?.minecraft ? [instance.minecraft] : [],
    categories: [],
    page: 1,
  };
}

export function toggle(list: readonly string[], value: string): string[] {
  return list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
}

export interface ModrinthParams {
  query?: string;
  facets: string;
  offset: number;
  limit: number;
}

export function modrinthParams(kind: ProjectKind, f: SearchFilters): ModrinthParams {
  const facets: string[][] = [[`project_type:${MODRINTH_TYPE[kind]}`]];
  const loaders = hasLoaderFilter(kind) ? f.loaders : [];
  if (loaders.length) facets.push(loaders.map((l) => `categories:${l}`));
  if (f.versions.length) facets.push(f.versions.map((v) => `versions:${v}`));
  if (f.categories.length) facets.push(f.categories.map((c) => `categories:${c}`));
  const query = f.query.trim();
  return {
    ...(query ? { query } : {}),
    facets: JSON.stringify(facets),
    offset: (f.page - 1) * PAGE_SIZE,
    limit: PAGE_SIZE,
  };
}

export interface CurseforgeParams {
  classId: number;
  searchFilter?: string;
  gameVersions?: string;
  modLoaderTypes?: string;
  categoryIds?: string;
  index: number;
  pageSize: number;
  gameId: number;
}

export function curseforgeParams(kind: ProjectKind, f: SearchFilters): CurseforgeParams {
  const ids = CATEGORIES.curseforge[kind];
  const categories = f.categories.map((slug) => ids.find(([s]) => s === slug)?.[1]).filter((n) => n !== undefined);
  const loaders = hasLoaderFilter(kind)
    ? f.loaders.map((l) => CURSEFORGE_LOADER[l]).filter((n) => n !== undefined).slice(0, 5)
    : [];
  const versions = f.versions.slice(0, 4);
  const query = f.query.trim();
  return {
    classId: CURSEFORGE_CLASS[kind],
    ...(query ? { searchFilter: query } : {}),
    ...(versions.length ? { gameVersions: JSON.stringify(versions) } : {}),
    ...(loaders.length ? { modLoaderTypes: JSON.stringify(loaders) } : {}),
    ...(categories.length ? { categoryIds: JSON.stringify(categories) } : {}),
    index: (f.page - 1) * PAGE_SIZE,
    pageSize: PAGE_SIZE,
    gameId: CURSEFORGE_GAME_ID,
  };
}

// Pages of an answer: Modrinth's total hits, at least one page; CurseForge's total count, none without one.
export function modrinthPages(answer: unknown): number {
  const total = Number((answer as { total_hits?: unknown } | null)?.total_hits);
  return Math.max(1, Number.isFinite(total) ? Math.ceil(total / PAGE_SIZE) : 1);
}

export function curseforgePages(answer: unknown): number {
  const total = (answer as { pagination?: { totalCount?: unknown } } | null)?.pagination?.totalCount;
  if (typeof total !== "number" || !Number.isFinite(total)) return 0;
  return Math.max(1, Math.ceil(total / PAGE_SIZE));
}

export type PageEntry = number | "…";

// The page numbers the bar shows: all of up to 15; otherwise the first and last with 13 around the current one.
export function pageNumbers(current: number, pages: number): PageEntry[] {
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
  if (pages <= 15) return range(1, pages);
  if (current <= 7) return [...range(1, 13), "…", pages];
  if (current > pages - 7) return [1, "…", ...range(pages - 12, pages)];
  return [1, "…", ...range(current - 5, current + 5), "…", pages];
}

export interface GameVersion {
  id: string;
  type: string;
  releaseTime: string;
}

// The version chips: releases newest first, and the instance's own version when it is not a release.
export function versionChoices(versions: readonly GameVersion[], instanceVersion: string | null): string[] {
  const releases = versions
    .filter((v) => v.type === "release")
    .sort((a, b) => Date.parse(b.releaseTime) - Date.parse(a.releaseTime))
    .map((v) => v.id);
  if (instanceVersion && !releases.includes(instanceVersion)) releases.unshift(instanceVersion);
  return releases;
}

export const CHIPS_PER_PAGE = 6;

// The chip page to start on: the one holding the first selected version that is among the chips.
export function firstChipPage(choices: readonly string[], selected: readonly string[]): number {
  for (const v of selected) {
    const at = choices.indexOf(v);
    if (at >= 0) return Math.floor(at / CHIPS_PER_PAGE);
  }
  return 0;
}

// Answers of recent searches by the text of their parameters, the least recently used dropped first. Only
// answers are kept: a search that failed is asked again next time.
export class AnswerCache<T> {
  private readonly entries = new Map<string, T>();
  constructor(private readonly capacity = 48) {}

  get(key: string): T | undefined {
    const value = this.entries.get(key);
    if (value === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, value);
    return value;
  }

  set(key: string, value: T): void {
    this.entries.delete(key);
    this.entries.set(key, value);
    while (this.entries.size > this.capacity) this.entries.delete(this.entries.keys().next().value as string);
  }

  get size(): number {
    return this.entries.size;
  }
}

// One search result, whichever repository it came from.
export interface ProjectCard {
  id: string;
  title: string;
  authors: string[];
  description: string;
  icon: string | null;
  loaders: string[];
}

const KNOWN_LOADERS = new Set(LOADERS.map((l) => l.value));
const CURSEFORGE_LOADER_NAME = new Map(
  Object.entries(CURSEFORGE_LOADER).map(([name, n]) => [n, name] as const),
);

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function modrinthCards(answer: unknown): ProjectCard[] {
  return list((answer as { hits?: unknown } | null)?.hits).map((hit) => {
    const h = hit as Record<string, unknown>;
    return {
      id: text(h.project_id) || text(h.slug),
      title: text(h.title),
      authors: text(h.author) ? [text(h.author)] : [],
      description: text(h.description),
      icon: text(h.icon_url) || null,
      loaders: list(h.categories).filter((c): c is string => typeof c === "string" && KNOWN_LOADERS.has(c as never)),
    };
  });
}

export function curseforgeCards(answer: unknown): ProjectCard[] {
  return list((answer as { data?: unknown } | null)?.data).map((mod) => {
    const m = mod as Record<string, unknown>;
    const logo = m.logo as { thumbnailUrl?: unknown; url?: unknown } | null | undefined;
    const loaders = new Set<string>();
    for (const file of list(m.latestFilesIndexes)) {
      const name = CURSEFORGE_LOADER_NAME.get(Number((file as { modLoader?: unknown }).modLoader));
      if (name && KNOWN_LOADERS.has(name as never)) loaders.add(name);
    }
    return {
      id: typeof m.id === "number" || typeof m.id === "string" ? String(m.id) : "",
      title: text(m.name),
      authors: list(m.authors).map((a) => text((a as { name?: unknown }).name)).filter(Boolean),
      description: text(m.summary),
      icon: text(logo?.thumbnailUrl) || text(logo?.url) || null,
      loaders: [...loaders],
    };
  });
}

// "owner/name" of a source address on the code host, without a trailing ".git"; null for any other address.
export function shortSource(address: string | null | undefined, codeHost: string): string | null {
  if (!address) return null;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const host = url.hostname.replace(/^www\./, "");
  if (host !== codeHost || (url.protocol !== "https:" && url.protocol !== "http:")) return null;
  const [owner, name] = url.pathname.split("/").filter(Boolean);
  if (!owner || !name) return null;
  return `${owner}/${name.replace(/\.git$/, "")}`;
}

// The well-known code host whose addresses are shortened to owner/name.
export const CODE_HOST = "github.com";

// The answers of this page's searches, shared by every list: reopening a list or going back a page shows
// the answer at once.
export const searchAnswers = new AnswerCache<unknown>(48);
