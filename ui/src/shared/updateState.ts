import type { MessageKey } from "../i18n";
import type { UpdateProgress } from "../types";
import { byteSize } from "./format";

export type UpdateDialogState = "error" | "updating" | "checking" | "update" | "upToDate";

// The first that holds wins: an error shows above everything, a running update above a check.
export function updateDialogState(s: {
  error: string;
  updating: boolean;
  checking: boolean;
  hasUpdate: boolean;
}): UpdateDialogState {
  if (s.error) return "error";
  if (s.updating) return "updating";
  if (s.checking) return "checking";
  if (s.hasUpdate) return "update";
  return "upToDate";
}

// The catalogue key of a channel's name, or null for a channel the launcher has no name for.
export function channelKey(channel: string): MessageKey | null {
  if (channel === "stable" || channel === "beta" || channel === "nightly") return `app.updateDialog.${channel}`;
  return null;
}

// What the dialog says while updating: a message to look up, a plain text, or nothing.
export type ProgressText = { key: MessageKey } | { text: string } | null;

export function progressText(p: UpdateProgress): ProgressText {
  switch (p.phase) {
    case "checking":
      return { key: "app.updateDialog.checking" };
    case "downloading":
      if (p.downloaded === 0) return { key: "app.updateDialog.downloading" };
      return { text: `${byteSize(p.downloaded)} / ${p.total === null ? "?" : byteSize(p.total)}` };
    case "installing":
      return { key: "app.updateDialog.installing" };
    default:
      return null;
  }
}

// The bar's share, null while it runs without one; undefined when no bar shows (installing).
export function progressBar(p: UpdateProgress): number | null | undefined {
  if (p.phase === "installing") return undefined;
  if (p.phase === "downloading" && p.total) return Math.min(p.downloaded, p.total) / p.total;
  return null;
}
