import type { MessageKey } from "../i18n";
import { isStarred, STARRED } from "../stores/instance";
import type { GroupMode } from "../storage";
import type { Instance } from "../types";

// How the list of the game page groups and filters the instances. The list keeps the order the launcher
// sorted them in; grouping and searching only pick from it.

export const LOADER_ORDER = ["quilt", "fabric", "neoforge", "forge", "vanilla"] as const;
export type LoaderKey = (typeof LOADER_ORDER)[number];
export const LOADER_TITLES: Record<LoaderKey, string> = {
  quilt: "Quilt",
  fabric: "Fabric",
  neoforge: "Neoforge",
  forge: "Forge",
  vanilla: "Vanilla",
};

export interface InstanceGroup {
  key: "starred" | "all" | LoaderKey;
  // A catalogue message for the favourites and "all" groups, a loader's own name otherwise.
  titleKey: MessageKey | null;
  title: string;
  instances: Instance[];
}

// The loader as the list compares it: lower case, "vanilla" without one.
export function loaderOf(instance: Instance): string {
  return instance.config.runtime.mod_loader_type?.toLowerCase() ?? "vanilla";
}

// What a search looks in, in lower case, kept per record: a thousand instances would otherwise be lowered
// again at every keystroke. A record changed in place (its name typed over) is read afresh.
interface Haystack {
  name: string;
  minecraft: string;
  loader: string | null | undefined;
  text: string;
}
const haystacks = new WeakMap<Instance, Haystack>();
function haystackOf(instance: Instance): string {
  const { name, runtime } = instance.config;
  const known = haystacks.get(instance);
  if (known && known.name === name && known.minecraft === runtime.minecraft && known.loader === runtime.mod_loader_type) {
    return known.text;
  }
  // A line break keeps a match from running across two fields; the search field holds none.
  const text = `${name}\n${runtime.minecraft}\n${loaderOf(instance)}`.toLowerCase();
  haystacks.set(instance, { name, minecraft: runtime.minecraft, loader: runtime.mod_loader_type, text });
  return text;
}

// Works out what a search looks in for the instances from `start` on, `count` of them, ahead of the first
// search; gives the place to go on from.
export function prepareSearch(instances: readonly Instance[], start: number, count: number): number {
  const end = Math.min(instances.length, start + count);
  for (let at = start; at < end; at++) haystackOf(instances[at]);
  return end;
}

function needleOf(search: string): string {
  return search.trim().toLowerCase();
}

// The trimmed text, in lower case, found in the name, game version or loader of an instance.
export function matchesSearch(instance: Instance, search: string): boolean {
  const needle = needleOf(search);
  return !needle || haystackOf(instance).includes(needle);
}

// Favourites first (an instance there also stays in its own group), then one group per loader or one group
// of all; empty groups are left out.
export function groupInstances(instances: readonly Instance[], mode: GroupMode, search: string): InstanceGroup[] {
  const needle = needleOf(search);
  const shown = needle ? instances.filter((i) => haystackOf(i).includes(needle)) : [...instances];
  const groups: InstanceGroup[] = [
    {
      key: STARRED,
      titleKey: "game.instances.groupTitle.favorites",
      title: "",
      instances: shown.filter(isStarred),
    },
  ];
  if (mode === "loader") {
    const byLoader = new Map<string, Instance[]>(LOADER_ORDER.map((k) => [k, []]));
    // A loader outside the four counts as none of them: it is listed with the unmodded ones.
    for (const i of shown) (byLoader.get(loaderOf(i)) ?? byLoader.get("vanilla")!).push(i);
    for (const key of LOADER_ORDER) {
      groups.push({ key, titleKey: null, title: LOADER_TITLES[key], instances: byLoader.get(key)! });
    }
  } else {
    groups.push({ key: "all", titleKey: "game.instances.groupTitle.all", title: "", instances: shown });
  }
  return groups.filter((g) => g.instances.length > 0);
}
