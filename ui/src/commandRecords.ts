// The records of the command map (commands.generated.ts) that are the commands' own: their arguments and the
// answers no other module describes.

import type { GameProfile } from "./types";

// Arguments of a command that takes none.
export type None = Record<string, never>;

// Records of areas whose views are not built yet travel untyped until their views read them.
export type Later = unknown;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  // With `directory`: the files below the chosen folder at any depth may be shown, not only its own files.
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
}

// A launch statistic's player: the account kind with the profile's UUID, as one key.
export type StatisticsProfile = { Microsoft: string } | { Offline: string } | { Yggdrasil: string };

// What a Yggdrasil server answers a sign-in with, before it becomes an account.
export interface YggdrasilAuthentication {
  accessToken: string;
  clientToken: string;
  availableProfiles: GameProfile[];
  selectedProfile: GameProfile | null;
}

// The levels of the launcher's log: error 1, warn 2, info 3, debug 4, trace 5.
export type LogLevel = 1 | 2 | 3 | 4 | 5;

// The window commands name the window; the launcher has one.
export type Window = { label: "main" };
