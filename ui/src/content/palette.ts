// The command palette's rules kept apart from its view: what each list holds, how the keys move through it,
// and what the repositories' search answers become.

import type { Instance } from "../types";

export type PaletteMode = "root" | "launch" | "modrinth" | "curseforge";

export const ROOT_COMMANDS = ["launchInstance", "createInstance", "addAccount", "searchModrinth", "searchCurseForge"] as const;
export type RootCommand = (typeof ROOT_COMMANDS)[number];

// Commands whose title holds the text (both in lower case).
export function matchCommands(titles: Record<RootCommand, string>, text: string): RootCommand[] {
  const needle = text.trim().toLowerCase();
  return ROOT_COMMANDS.filter((c) => titles[c].toLowerCase().includes(needle));
}

// Instances whose name, game version or loader ("vanilla" without one) holds the text, most recently
// played first (never played last, then by name).
export function matchInstances(instances: readonly Instance[], text: string): Instance[] {
  const needle = text.trim().toLowerCase();
  return instances
    .filter((i) => {
      const loader = i.config.runtime.mod_loader_type ?? "vanilla";
      return [i.config.name, i.config.runtime.minecraft, loader].some((v) => v.toLowerCase().includes(needle));
    })
    .sort((a, b) => Number(b.last_played ?? -1) - Number(a.last_played ?? -1) || a.config.name.localeCompare(b.config.name));
}

// ArrowUp and ArrowDown wrap at the ends.
export function moveSelection(index: number, delta: number, count: number): number {
  if (count === 0) return 0;
  return (((index + delta) % count) + count) % count;
}

// Escape clears a text, then goes back to the root list, then closes.
export function escapeAction(text: string, mode: PaletteMode): "clear" | "root" | "close" {
  if (text !== "") return "clear";
  return mode === "root" ? "close" : "root";
}

export type ResultKind = "categoryMod" | "categoryModpack" | "categoryResourcepack" | "categoryShader";

export interface PaletteResult {
  // Modrinth project id, or CurseForge mod id.
  id: string | number;
  title: string;
  author: string;
  icon: string | null;
  loaders: string[];
  kind: ResultKind;
}

const LOADERS = ["fabric", "forge", "quilt", "neoforge"];

export function searchParams(mode: "modrinth" | "curseforge", text: string): Record<string, unknown> {
  const query = text.trim();
  return mode === "modrinth"
    ? { query, offset: 0, limit: 20 }
    : { searchFilter: query, index: 0, pageSize: 20, gameId: 432 };
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");

const MODRINTH_KINDS: Record<string, ResultKind> = {
  mod: "categoryMod",
  modpack: "categoryModpack",
  resourcepack: "categoryResourcepack",
  shader: "categoryShader",
};

export function modrinthResults(answer: unknown): PaletteResult[] {
  const hits = (answer as { hits?: unknown } | null)?.hits;
  if (!Array.isArray(hits)) return [];
  return hits.flatMap((h: Record<string, unknown>) => {
    const id = str(h.project_id) || str(h.slug);
    if (!id) return [];
    const categories = Array.isArray(h.categories) ? (h.categories as unknown[]).map(str) : [];
    return [
      {
        id,
        title: str(h.title) || id,
        author: str(h.author),
        icon: str(h.icon_url) || null,
        loaders: LOADERS.filter((l) => categories.includes(l)),
        kind: MODRINTH_KINDS[str(h.project_type)] ?? "categoryMod",
      },
    ];
  });
}

const CURSEFORGE_KINDS: Record<number, ResultKind> = { 6: "categoryMod", 4471: "categoryModpack", 12: "categoryResourcepack", 6552: "categoryShader" };
// CurseForge's mod-loader numbers of the loaders shown.
const CURSEFORGE_LOADERS: Record<number, string> = { 1: "forge", 4: "fabric", 5: "quilt", 6: "neoforge" };

export function curseforgeResults(answer: unknown): PaletteResult[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data.flatMap((m: Record<string, unknown>) => {
    if (typeof m.id !== "number") return [];
    const authors = Array.isArray(m.authors) ? (m.authors as { name?: unknown }[]).map((a) => str(a?.name)).filter(Boolean) : [];
    const files = Array.isArray(m.latestFilesIndexes) ? (m.latestFilesIndexes as { modLoader?: unknown }[]) : [];
    const loaders = new Set(files.map((f) => CURSEFORGE_LOADERS[Number(f?.modLoader)]).filter(Boolean));
    const logo = (m.logo as { thumbnailUrl?: unknown; url?: unknown } | null) ?? null;
    return [
      {
        id: m.id,
        title: str(m.name) || String(m.id),
        author: authors.join(", "),
        icon: str(logo?.thumbnailUrl) || str(logo?.url) || null,
        loaders: LOADERS.filter((l) => loaders.has(l)),
        kind: CURSEFORGE_KINDS[Number(m.classId)] ?? "categoryMod",
      },
    ];
  });
}
