// The few view preferences the interface keeps in the web view's local storage. Everything read here may have
// been edited by hand or written by an older build: a value outside its list is replaced by the default (and
// written back), and a damaged JSON value counts as absent.

export const STORAGE_KEYS = {
  currentInstanceId: "currentInstanceId",
  instancesSortMode: "instancesSortMode",
  instancesGroupMode: "instancesGroupMode",
  instancesGroupExpanded: "instancesGroupExpanded",
  releaseReminder: "minecraft_reminder_release",
  snapshotReminder: "minecraft_reminder_snapshot",
  musicLastTrack: "tovel.music.lastTrack",
} as const;

export const SORT_MODES = ["name", "version", "playtime", "lastplay"] as const;
export type SortMode = (typeof SORT_MODES)[number];
export const GROUP_MODES = ["none", "loader"] as const;
export type GroupMode = (typeof GROUP_MODES)[number];

export interface LastTrack {
  path: string;
  currentTime: number;
}

// Storage can be missing or refuse writes (a full quota, a private window): preferences are then only lost.
function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Kept for this page's life only.
  }
}

function remove(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // Nothing to undo.
  }
}

function oneOf<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  const value = read(key);
  if (value !== null && (allowed as readonly string[]).includes(value)) return value as T;
  write(key, fallback);
  return fallback;
}

export const storage = {
  currentInstanceId(): string {
    return read(STORAGE_KEYS.currentInstanceId) ?? "";
  },
  setCurrentInstanceId(id: string | null): void {
    write(STORAGE_KEYS.currentInstanceId, id ?? "");
  },

  sortMode(): SortMode {
    return oneOf(STORAGE_KEYS.instancesSortMode, SORT_MODES, "playtime");
  },
  setSortMode(mode: SortMode): void {
    write(STORAGE_KEYS.instancesSortMode, mode);
  },

  groupMode(): GroupMode {
    return oneOf(STORAGE_KEYS.instancesGroupMode, GROUP_MODES, "none");
  },
  setGroupMode(mode: GroupMode): void {
    write(STORAGE_KEYS.instancesGroupMode, mode);
  },

  // Group key → false for a collapsed group; anything but a boolean is ignored, and text that is not a JSON
  // object counts as every group expanded.
  groupExpanded(): Record<string, boolean> {
    const out: Record<string, boolean> = {};
    const parsed = parseJson(read(STORAGE_KEYS.instancesGroupExpanded));
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return out;
    for (const [k, v] of Object.entries(parsed)) if (typeof v === "boolean") out[k] = v;
    return out;
  },
  setGroupExpanded(groups: Record<string, boolean>): void {
    write(STORAGE_KEYS.instancesGroupExpanded, JSON.stringify(groups));
  },

  reminder(kind: "release" | "snapshot"): string | null {
    return read(kind === "release" ? STORAGE_KEYS.releaseReminder : STORAGE_KEYS.snapshotReminder);
  },
  setReminder(kind: "release" | "snapshot", id: string | null): void {
    const key = kind === "release" ? STORAGE_KEYS.releaseReminder : STORAGE_KEYS.snapshotReminder;
    if (id === null) remove(key);
    else write(key, id);
  },

  lastTrack(): LastTrack | null {
    const parsed = parseJson(read(STORAGE_KEYS.musicLastTrack)) as Partial<LastTrack> | null;
    if (typeof parsed !== "object" || parsed === null || typeof parsed.path !== "string") return null;
    const time = typeof parsed.currentTime === "number" && Number.isFinite(parsed.currentTime) ? parsed.currentTime : 0;
    return { path: parsed.path, currentTime: Math.max(0, time) };
  },
  setLastTrack(track: LastTrack): void {
    write(STORAGE_KEYS.musicLastTrack, JSON.stringify(track));
  },
};

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}
