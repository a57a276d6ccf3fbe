// Logic of the content panels kept apart from their views, so it is tested without a page.

// The supported pack formats of a resource pack's pack.mcmeta: the first number of `min_format` and of
// `max_format` (each a number or a list), "15" when equal, "15+" without a maximum, "15-34" otherwise.
export function packFormats(metadata: unknown): string | null {
  const pack = (metadata as { pack?: { min_format?: unknown; max_format?: unknown } } | null)?.pack;
  const first = (v: unknown): number | null => {
    const n: unknown = Array.isArray(v) ? (v as unknown[])[0] : v;
    return typeof n === "number" && Number.isFinite(n) ? n : null;
  };
  const min = first(pack?.min_format);
  const max = first(pack?.max_format);
  if (min === null) return max === null ? null : String(max);
  if (max === null) return `${min}+`;
  return min === max ? String(min) : `${min}-${max}`;
}

export function packDescription(metadata: unknown): string {
  const d = (metadata as { pack?: { description?: unknown } } | null)?.pack?.description;
  // Minecraft's formatting codes (§ and one character) colour text in game and mean nothing here.
  if (typeof d === "string") return d.replace(/§./g, "");
  // A text component: its plain text and that of its extras.
  const text = (c: unknown): string => {
    if (typeof c === "string") return c;
    if (Array.isArray(c)) return c.map(text).join("");
    if (c && typeof c === "object") {
      const o = c as { text?: unknown; extra?: unknown };
      return (typeof o.text === "string" ? o.text : "") + (o.extra ? text(o.extra) : "");
    }
    return "";
  };
  return text(d).replace(/§./g, "");
}

// What a key does in the screenshot viewer: the picture to show, or "close".
export function screenshotKey(key: string, index: number, count: number): number | "close" | null {
  if (key === "Escape") return "close";
  if (key === "ArrowLeft" && index > 0) return index - 1;
  if (key === "ArrowRight" && index < count - 1) return index + 1;
  return null;
}

// "Fabric" for "fabric", "Neoforge" for "neoforge"; none for a loader the launcher does not know.
export function loaderTag(loader: string): string | null {
  if (!loader || loader === "unknown") return null;
  return loader[0].toUpperCase() + loader.slice(1);
}

export interface SaveRow {
  folderName: string;
  levelName: string;
  gameType: "survival" | "creative" | "adventure" | "spectator" | null;
  cheats: boolean;
  lastPlayed: number | null;
  // The spawn's x and z, where the world map starts.
  spawnX: number;
  spawnZ: number;
}

const GAME_TYPES = ["survival", "creative", "adventure", "spectator"] as const;

// The spawn of a level: newer games keep `spawn.pos` (three integers, as a list or as an object holding the
// list under the NBT reader's integer-array key), older ones `SpawnX` and `SpawnZ`. Anything else: 0, 0.
export function spawnOf(data: Record<string, unknown>): { x: number; z: number } {
  const spawn = data.spawn as { pos?: unknown } | undefined;
  let pos: unknown = spawn && typeof spawn === "object" ? spawn.pos : undefined;
  if (pos && typeof pos === "object" && !Array.isArray(pos)) pos = Object.values(pos).find(Array.isArray);
  if (Array.isArray(pos) && pos.length === 3 && pos.every((n) => typeof n === "number" && Number.isFinite(n))) {
    return { x: pos[0] as number, z: pos[2] as number };
  }
  const x = data.SpawnX;
  const z = data.SpawnZ;
  if (typeof x === "number" && typeof z === "number" && Number.isFinite(x) && Number.isFinite(z)) return { x, z };
  return { x: 0, z: 0 };
}

// A save as `cmd_get_all_levels` answers it (level.dat's root compound, its fields under `Data`), most
// recently played first.
export function saveRows(saves: Record<string, unknown>): SaveRow[] {
  return Object.entries(saves)
    .map(([folderName, level]) => {
      const root = (level ?? {}) as { Data?: Record<string, unknown> } & Record<string, unknown>;
      const data = root.Data && typeof root.Data === "object" ? root.Data : root;
      const name = typeof data.LevelName === "string" && data.LevelName.trim() ? data.LevelName : folderName;
      const type = typeof data.GameType === "number" ? (GAME_TYPES[data.GameType] ?? null) : null;
      const played = Number(data.LastPlayed);
      const spawn = spawnOf(data);
      return {
        folderName,
        levelName: name,
        gameType: type,
        cheats: data.allowCommands === true || (typeof data.allowCommands === "number" && data.allowCommands !== 0),
        lastPlayed: Number.isFinite(played) && played > 0 ? played : null,
        spawnX: spawn.x,
        spawnZ: spawn.z,
      };
    })
    .sort((a, b) => (b.lastPlayed ?? 0) - (a.lastPlayed ?? 0) || a.folderName.localeCompare(b.folderName));
}
