import { defineStore } from "pinia";
import { reactive, toRaw, watch } from "vue";

import { call } from "../commands";
import { describeForLog, errorText } from "../errors";
import { isErrorRecord } from "../ipc";
import { useInstanceStore } from "./instance";

// A save as `cmd_get_all_levels` answers it: the level.dat's Data compound as JSON, by folder name.
export interface LevelSummary {
  LevelName?: string;
  GameType?: number;
  allowCommands?: number | boolean;
  LastPlayed?: number;
  SpawnX?: number;
  SpawnZ?: number;
  [key: string]: unknown;
}

export interface LocalMod {
  path: string;
  name: string;
  description?: string | null;
  version?: string | null;
  authors: { name: string }[];
  // A data address of the picture, when the mod carries one.
  icon?: string | null;
  loader: string;
  disabled: boolean;
  // A jar bundled inside another mod's jar: part of that mod, not one the player added.
  embedded: boolean;
}

export interface LocalResourcepack {
  metadata: unknown;
  icon?: string | null;
  name: string;
  path: string;
}

export interface GameContent {
  saves: Record<string, LevelSummary> | null;
  mods: LocalMod[] | null;
  resourcepacks: LocalResourcepack[] | null;
  // Paths of the pictures.
  screenshots: string[] | null;
}

export type ContentKind = keyof GameContent;
export const CONTENT_KINDS: readonly ContentKind[] = ["saves", "mods", "resourcepacks", "screenshots"];

// A cached answer younger than this is shown at once when the instance becomes current again; younger than
// FRESH_MS it is not even asked for again.
export const SHOW_CACHED_MS = 60_000;
export const FRESH_MS = 10_000;

const LOADERS: { [K in ContentKind]: (instanceId: string) => Promise<GameContent[K]> } = {
  saves: (instanceId) => call("plugin:content|cmd_get_all_levels", { instanceId }) as Promise<Record<string, LevelSummary>>,
  mods: (instanceId) =>
    (call("plugin:content|cmd_parse_mods", { instanceId }) as Promise<LocalMod[]>).then((mods) =>
      mods.filter((m) => m.embedded === false),
    ),
  resourcepacks: (instanceId) =>
    call("plugin:content|cmd_get_all_resourcepacks", { instanceId }) as Promise<LocalResourcepack[]>,
  screenshots: (instanceId) => call("plugin:content|cmd_list_screenshots", { instanceId }),
};

// A new instance has no saves, mods, resourcepacks or screenshots folder yet: the launcher answers `Io`,
// which is an empty list, not a failure.
const EMPTY: { [K in ContentKind]: () => NonNullable<GameContent[K]> } = {
  saves: () => ({}),
  mods: () => [],
  resourcepacks: () => [],
  screenshots: () => [],
};

interface Cached<T> {
  value: T;
  at: number;
}
type InstanceCache = { [K in ContentKind]?: Cached<NonNullable<GameContent[K]>> };

// The saves, mods, resource packs and screenshots of the current instance, each null until loaded, with the
// error text of a load that failed (null otherwise), and the icons of the saves by folder name.
export const useGameContentStore = defineStore("gameContent", () => {
  const instances = useInstanceStore();
  const gameContent = reactive<GameContent>({ saves: null, mods: null, resourcepacks: null, screenshots: null });
  const errors = reactive<Record<ContentKind, string | null>>({
    saves: null,
    mods: null,
    resourcepacks: null,
    screenshots: null,
  });
  const saveIcons = reactive<Record<string, string | null>>({});
  const cache = new Map<string, InstanceCache>();

  function put<K extends ContentKind>(kind: K, value: GameContent[K]): void {
    gameContent[kind] = value;
  }

  async function fetchInto<K extends ContentKind>(instanceId: string, kind: K): Promise<void> {
    let value: NonNullable<GameContent[K]>;
    try {
      value = (await LOADERS[kind](instanceId).catch((e: unknown) => {
        if (isErrorRecord(e) && e.kind === "Io") return EMPTY[kind]();
        throw e;
      })) as NonNullable<GameContent[K]>;
    } catch (e) {
      if (instances.currentInstanceId === instanceId && gameContent[kind] === null) errors[kind] = errorText(e);
      console.error(`Could not load the ${kind} of ${instanceId}: ${describeForLog(e)}`);
      return;
    }
    const entry = cache.get(instanceId) ?? {};
    (entry as Record<K, Cached<NonNullable<GameContent[K]>>>)[kind] = { value, at: Date.now() };
    cache.set(instanceId, entry);
    if (instances.currentInstanceId === instanceId) {
      errors[kind] = null;
      put(kind, value);
    }
  }

  // Shows what the cache holds for the instance and asks again for whatever is not fresh; the four loads
  // run together and one failing stops none of the others.
  async function load(instanceId: string | null): Promise<void> {
    for (const kind of CONTENT_KINDS) {
      put(kind, null);
      errors[kind] = null;
    }
    if (!instanceId) return;
    const now = Date.now();
    const cached = cache.get(instanceId) ?? {};
    const loads: Promise<void>[] = [];
    for (const kind of CONTENT_KINDS) {
      const hit = cached[kind];
      const age = hit ? now - hit.at : Infinity;
      if (hit && age < SHOW_CACHED_MS) put(kind, hit.value);
      if (age >= FRESH_MS) loads.push(fetchInto(instanceId, kind));
    }
    await Promise.all(loads);
  }

  // Asks again for one kind of the current instance at once (after a save was deleted, a panel's retry).
  async function refresh(kind: ContentKind): Promise<void> {
    const id = instances.currentInstanceId;
    if (!id) return;
    errors[kind] = null;
    await fetchInto(id, kind);
  }

  const refreshSaves = (): Promise<void> => refresh("saves");

  // Icons of every save, asked again whenever the list changes.
  watch(
    () => gameContent.saves,
    (saves) => {
      const id = instances.currentInstanceId;
      for (const key of Object.keys(saveIcons)) delete saveIcons[key];
      if (!saves || !id) return;
      for (const folderName of Object.keys(saves)) {
        call("plugin:content|cmd_get_save_icon", { instanceId: id, folderName }).then(
          (icon) => {
            if (gameContent.saves === saves) saveIcons[folderName] = icon;
          },
          (e: unknown) => {
            // A save without icon.png answers `Io`: it shows the placeholder.
            if (isErrorRecord(e) && e.kind === "Io") return;
            console.error(`Could not load the icon of save ${folderName}: ${describeForLog(e)}`);
          },
        );
      }
    },
  );

  // At once, so the content of the instance left behind never shows under the new one's name.
  watch(() => instances.currentInstanceId, (id) => void load(id), { immediate: true, flush: "sync" });

  // A listed instance may have been deleted and made again under its id: what was cached may be stale.
  // Every change of the list gives a new list; its plain records are read, not a thousand proxies.
  watch(
    () => toRaw(instances.instances).map((i) => i.id).join("\n"),
    () => cache.clear(),
  );

  return { gameContent, errors, saveIcons, load, refresh, refreshSaves };
});
