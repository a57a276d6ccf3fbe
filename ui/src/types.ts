// Records the back end answers with, as the interface reads them. Those the back end lists field by field
// come from its own lists (generated/records.ts); the rest are written here.

import type { DataLocation, LaunchProgress, PlatformInfo, WaitingProgress } from "./generated/records";

export type {
  AccessibilityConfig,
  Account,
  Accounts,
  AppearanceConfig,
  Cape,
  Config,
  DataLocation,
  DownloadConfig,
  DownloadState,
  GameProfile,
  GcType,
  InstallEvent,
  InstallerOutput,
  Instance,
  InstanceConfig,
  InstanceLaunchConfig,
  InstanceRuntime,
  InstanceSort,
  LaunchConfig,
  LoginEvent,
  MicrosoftAccount,
  MirrorConfig,
  ModLoaderProgress,
  ModLoaderType,
  MusicConfig,
  MusicFile,
  OfflineAccount,
  PlatformInfo,
  Profile,
  ProfileProperty,
  Server,
  Skin,
  Texture,
  UpdateChannel,
  UpdateInfo,
  YggdrasilAccount,
} from "./generated/records";

// The code the player enters while a Microsoft sign-in waits.
export type DeviceCodePrompt = WaitingProgress;

export type LanguageCode =
  | "en_us"
  | "zh_cn"
  | "zh_tw"
  | "ja_jp"
  | "ko_kr"
  | "de_de"
  | "fr_fr"
  | "es_es"
  | "pt_br"
  | "ru_ru"
  | "tr_tr"
  | "pl_pl";

export type PaletteName = "Latte" | "Frappe" | "Macchiato" | "Mocha";

export type UpdateProgress =
  | { phase: "checking" }
  | { phase: "downloading"; downloaded: number; total: number | null }
  | { phase: "downloaded" }
  | { phase: "installing" };

// The launch task's progress record, under the name the command map calls it by.
export type LaunchEvent = LaunchProgress;

declare global {
  interface Window {
    __PLATFORM__: PlatformInfo;
    __DATA_LOCATION__: DataLocation;
  }
}
