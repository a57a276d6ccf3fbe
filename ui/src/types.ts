// Records the back end answers with, as the interface reads them. Those the back end lists field by field
// come from its own lists (generated/records.ts); the rest are written here.

import type { DataLocation, DownloadState, LaunchConfig, PlatformInfo, WaitingProgress } from "./generated/records";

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
  LaunchConfig,
  MicrosoftAccount,
  MirrorConfig,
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
export type ModLoaderType = "Fabric" | "Quilt" | "Forge" | "Neoforge";

// An instance's own launch settings; a null field takes the launcher-wide value.
export type InstanceLaunchConfig = { enable_instance_specific_settings: boolean; java_path?: string | null } & {
  [K in Exclude<keyof LaunchConfig, "skip_refresh_account">]?: LaunchConfig[K] | null;
};

export interface InstanceConfig {
  name: string;
  icon?: string | null;
  runtime: { minecraft: string; mod_loader_type?: ModLoaderType | null; mod_loader_version?: string | null };
  group?: string[] | null;
  launch_config: InstanceLaunchConfig;
  use_as_launcher_background?: boolean;
}

export interface Instance {
  config: InstanceConfig;
  installed: boolean;
  id: string;
  last_played: number | null;
  has_background: boolean;
}

export type InstanceSort = "Name" | "Version" | "Playtime" | "LastPlayed";

export type UpdateProgress =
  | { phase: "checking" }
  | { phase: "downloading"; downloaded: number; total: number | null }
  | { phase: "downloaded" }
  | { phase: "installing" };

// Progress records of the long tasks, exactly as the back end sends them over the task's channel.

export type ModLoaderProgress =
  | { phase: "prepare" }
  // Without `detail` until the download has counters.
  | { phase: "downloadInstaller" | "prefetchDependencies"; detail?: DownloadState }
  // `message` is the installer's latest output line.
  | { phase: "runInstaller"; detail: { message: string } };

export type InstallEvent =
  | { job: "Prepare" }
  | { job: "InstallGame" | "InstallJava"; progress: DownloadState }
  | { job: "InstallModLoader"; progress: ModLoaderProgress };

export type LaunchEvent =
  | {
      job:
        | "Prepare"
        | "GenerateScriptlet"
        | "WaitForLaunch"
        | "LogSettingUser"
        | "LogLwjglVersion"
        | "LogOpenALLoaded"
        | "LogTextureLoaded";
    }
  // Without `progress` until the download has counters.
  | { job: "CompleteFiles" | "InstallAuthlibInjector"; progress?: DownloadState };

export type LoginEvent =
  | {
      job:
        | "Prepare"
        | "RequestDeviceCode"
        | "RedeemAccessToken"
        | "XboxAuthenticate"
        | "XstsAuthenticate"
        | "MinecraftAuthenticate"
        | "GetProfile"
        | "SaveAccount";
    }
  | { job: "WaitingForAuthorization"; progress: DeviceCodePrompt };

declare global {
  interface Window {
    __PLATFORM__: PlatformInfo;
    __DATA_LOCATION__: DataLocation;
  }
}
