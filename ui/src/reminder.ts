// The game release reminder at start: compares the newest release and snapshot with the ids seen last time.

import { call } from "./commands";
import { describeForLog } from "./errors";
import { storage } from "./storage";

interface VersionManifest {
  latest: { release: string; snapshot: string };
}

// The version to announce, or null. The very first run with a setting on only remembers the current ids.
export async function runReleaseReminder(release: boolean, snapshot: boolean): Promise<string | null> {
  if (!release && !snapshot) {
    storage.setReminder("release", null);
    storage.setReminder("snapshot", null);
    return null;
  }
  let manifest: VersionManifest;
  try {
    manifest = (await call("plugin:install|cmd_get_minecraft_version_list")) as VersionManifest;
  } catch (e) {
    console.error(`获取 Minecraft 版本列表失败 ${describeForLog(e)}`);
    return null;
  }
  const check = (kind: "release" | "snapshot", on: boolean, latest: string): string | null => {
    if (!on) {
      storage.setReminder(kind, null);
      return null;
    }
    const seen = storage.reminder(kind);
    storage.setReminder(kind, latest);
    return seen !== null && seen !== latest ? latest : null;
  };
  const newRelease = check("release", release, manifest.latest.release);
  const newSnapshot = check("snapshot", snapshot, manifest.latest.snapshot);
  return newRelease ?? newSnapshot;
}
