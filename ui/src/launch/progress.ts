// What the launch page shows for each progress record of the install and launch tasks: a message of the
// catalogue with its values, sometimes a trailing byte count, and the bar's share (null: the bar runs).

import { errorText } from "../errors";
import type { MessageKey } from "../i18n";
import { byteSize } from "../shared/format";
import type { DownloadState, InstallEvent, LaunchEvent, ModLoaderType } from "../types";

export interface StageText {
  key: MessageKey;
  named: Record<string, string | number>;
  // Shown after the message, such as "1.20 MB / 3.00 MB".
  suffix: string;
  bar: number | null;
}

const stage = (key: MessageKey, named: StageText["named"] = {}, suffix = "", bar: number | null = null): StageText => ({
  key,
  named,
  suffix,
  bar,
});

const downloading = (d: DownloadState | undefined): d is DownloadState =>
  !!d && d.phase === "DownloadFiles" && d.totalBytes > 0;

// Sizes past what a number holds exactly come as bigints; a share of them is a rough number all the same.
const share = (d: DownloadState) => Math.min(Number(d.completedBytes), Number(d.totalBytes)) / Number(d.totalBytes);

function files(d: DownloadState | undefined, verify: MessageKey, download: MessageKey): StageText {
  if (!downloading(d)) return stage(verify);
  return stage(download, { current: byteSize(d.completedBytes), total: byteSize(d.totalBytes) }, "", share(d));
}

export function installStage(record: InstallEvent, loader: ModLoaderType | null | undefined): StageText {
  const name = loader ?? "";
  switch (record.job) {
    case "Prepare":
      return stage("game.launch.progress.prepareDownload");
    case "InstallGame":
      return files(record.progress, "game.launch.progress.verifyFiles", "game.launch.progress.downloadFiles");
    case "InstallJava":
      return files(record.progress, "game.launch.progress.checkJava", "game.launch.progress.downloadJava");
    case "InstallModLoader": {
      const p = record.progress;
      if (!p || p.phase === "prepare") return stage("game.launch.progress.installModLoader", { name });
      if (p.phase === "runInstaller") {
        return stage("game.launch.progress.runInstaller", { name, message: p.detail?.message ?? "" });
      }
      const key = p.phase === "downloadInstaller" ? "game.launch.progress.downloadInstaller" : "game.launch.progress.downloadDeps";
      const d = p.detail;
      if (!downloading(d)) return stage(key, { name });
      return stage(key, { name }, `${byteSize(d.completedBytes)} / ${byteSize(d.totalBytes)}`, share(d));
    }
  }
}

// Null for a job that leaves the display as it is.
export function launchStage(record: LaunchEvent): StageText | null {
  switch (record.job) {
    case "Prepare":
      return stage("game.launch.progress.preparingLaunch");
    case "CompleteFiles":
      return files(record.progress, "game.launch.progress.verifyFiles", "game.launch.progress.downloadFiles");
    case "GenerateScriptlet":
      return stage("game.launch.progress.generateScript");
    case "WaitForLaunch":
    case "LogSettingUser":
    case "LogLwjglVersion":
    case "LogOpenALLoaded":
      return stage("game.launch.progress.waitForLaunch");
    case "LogTextureLoaded":
      return stage("game.launch.progress.gameStarted");
    default:
      return null;
  }
}

// From this job on the game process is starting: cancelling could no longer take it back.
export function pastCancel(record: LaunchEvent): boolean {
  return ["WaitForLaunch", "LogSettingUser", "LogLwjglVersion", "LogOpenALLoaded", "LogTextureLoaded"].includes(record.job);
}

export const PREPARING: StageText = stage("game.launch.progress.preparing");
export const REFRESHING: StageText = stage("game.launch.progress.refreshAccount");

function kindOf(value: unknown, depth = 0): string | null {
  if (depth > 2) return null;
  if (typeof value === "string") {
    try {
      return kindOf(JSON.parse(value) as unknown, depth + 1);
    } catch {
      return null;
    }
  }
  if (typeof value !== "object" || value === null) return null;
  const record = value as { kind?: unknown; message?: unknown };
  if (typeof record.kind === "string" && record.kind !== "Other") return record.kind;
  // An error whose message is the record as JSON text (an Error, or a record of another kind wrapping it).
  return kindOf(record.message, depth + 1) ?? (typeof record.kind === "string" ? record.kind : null);
}

// Whether a task's error says that no Java fits the game version: the error record itself, the record as
// JSON text, or an error whose message holds that text.
export function isNoSuitableJava(error: unknown): boolean {
  return kindOf(error instanceof Error ? { message: error.message } : error) === "NoSuitableJavaRuntime";
}

// The text the launch page shows for a failure: the record's message, or its kind when it carries none.
export function failureText(error: unknown): string {
  if (typeof error === "object" && error !== null && !(error instanceof Error)) {
    const { kind, message } = error as { kind?: unknown; message?: unknown };
    if (typeof message === "string" && message !== "") return message;
    if (typeof kind === "string" && (message === undefined || message === null)) return kind;
  }
  return errorText(error);
}
