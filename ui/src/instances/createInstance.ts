// What the new-instance dialog works out: the game version a NeoForge release belongs to, the loaders a game
// version can have, the default name, and the folder name (id) the new instance gets.

import type { ModLoaderType } from "../types";

// A game version as the vendor's manifest lists it.
export interface GameVersion {
  id: string;
  type: string;
  releaseTime: string;
}

export interface VersionManifest {
  latest: { release: string; snapshot: string };
  versions: GameVersion[];
}

export type VersionCategory = "releases" | "snapshot" | "old";

export function versionsOf(manifest: VersionManifest, category: VersionCategory): GameVersion[] {
  return manifest.versions.filter((v) =>
    category === "releases" ? v.type === "release" : category === "snapshot" ? v.type === "snapshot" : v.type.includes("old"),
  );
}

// The game's community wiki page of a version, in Chinese for a Chinese interface.
export function wikiUrl(version: string, language: string): string {
  if (language.startsWith("zh")) return `https://zh.minecraft.wiki/w/Java%E7%89%88${encodeURIComponent(version)}`;
  return `https://minecraft.wiki/w/Java_Edition_${encodeURIComponent(version)}`;
}

const FOUR = /^(\d+)\.(\d+)\.(\d+)\.(\d+)(?:-\w+)?$/;
const THREE = /^(\d+)\.(\d+)\.(\d+)(?:-\w+)?$/;

// The game version a NeoForge version is built for: 21.1.77 → 1.21.1, 21.0.5 → 1.21, 26.1.0.3 → 26.1.
export function neoforgeGameVersion(version: string): string | null {
  const four = FOUR.exec(version);
  if (four) {
    const [, a, b, c] = four;
    if (b === "0" && c === "0") return a;
    if (c === "0") return `${a}.${b}`;
    return `${a}.${b}.${c}`;
  }
  const three = THREE.exec(version);
  if (three) {
    const [, a, b] = three;
    return b === "0" ? `1.${a}` : `1.${a}.${b}`;
  }
  return null;
}

export const LOADERS: readonly ModLoaderType[] = ["Fabric", "Quilt", "Neoforge", "Forge"];

// What the four loader lists say for one game version. A list that could not be fetched is null.
export interface LoaderLists {
  fabric: { loader: { version: string } }[] | null;
  quilt: { loader: { version: string } }[] | null;
  forge: Record<string, string[]> | null;
  neoforge: string[] | null;
}

// The loader versions offered for a game version, newest first as the lists give them.
export function loaderVersions(type: ModLoaderType, game: string, lists: LoaderLists): string[] {
  switch (type) {
    case "Fabric":
      return (lists.fabric ?? []).map((v) => v.loader.version);
    case "Quilt":
      return (lists.quilt ?? []).map((v) => v.loader.version);
    case "Forge":
      return (lists.forge?.[game] ?? []).map((v) => {
        const dash = v.indexOf("-");
        return dash < 0 ? v : v.slice(dash + 1);
      });
    case "Neoforge":
      return (lists.neoforge ?? []).filter((v) => neoforgeGameVersion(v) === game);
  }
}

export function availableLoaders(game: string, lists: LoaderLists): Set<ModLoaderType> {
  return new Set(LOADERS.filter((type) => loaderVersions(type, game, lists).length > 0));
}

// "1.21.1", or "1.21.1-fabric0.16.5" with a loader; `unnamed` before a game version is chosen.
export function defaultName(
  game: string | null,
  loader: ModLoaderType | null,
  loaderVersion: string | null,
  unnamed: string,
): string {
  if (!game) return unnamed;
  if (!loader) return game;
  return `${game}-${loader.toLowerCase()}${loaderVersion ?? ""}`;
}

// Why a name cannot be an instance's folder name, or null when it can. The launcher takes an id that is one
// plain folder name: not empty, not "." or "..", without "/", "\" or ":" and without control characters.
// Beside that rule, a blank name names nothing the player can find again, and a folder name holds at most
// 255 bytes on the file systems the launcher runs on.
export type NameProblem = "blank" | "dots" | "separator" | "control" | "tooLong";

export const MAX_ID_BYTES = 255;

export function nameProblem(name: string): NameProblem | null {
  if (name.trim() === "") return "blank";
  if (name === "." || name === "..") return "dots";
  if (/[/\\:]/.test(name)) return "separator";
  // The launcher's plain-name rule: control characters (C0, DEL and C1, among them U+0085), the line and
  // paragraph separators, and the bidirectional controls that make a name read otherwise than it is stored.
  // eslint-disable-next-line no-control-regex -- control characters are what this looks for
  if (/[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028-\u202e\u2066-\u2069]/.test(name)) return "control";
  if (new TextEncoder().encode(name).length > MAX_ID_BYTES) return "tooLong";
  return null;
}

// The id of a new instance: its name, or, when an instance already has that id, the name, a space and the
// smallest number from 1 on that no instance uses. Null when no such id is a plain name within the limit.
export function allocateId(name: string, taken: Iterable<string>): string | null {
  if (nameProblem(name)) return null;
  const used = new Set(taken);
  if (!used.has(name)) return name;
  for (let n = 1; ; n++) {
    const id = `${name} ${n}`;
    if (nameProblem(id)) return null;
    if (!used.has(id)) return id;
  }
}
