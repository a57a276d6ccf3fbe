// Records the back end answers with, as the interface reads them.

export interface DataLocation {
  root: string;
  accounts: string;
  authlib_injector: string;
  instances: string;
  cache: string;
  logs: string;
  resources: string;
  music: string;
  runtime: string;
  temp: string;
  config: string;
}

// A track of the music folder: its file name with the extension, and its full path.
export interface MusicFile {
  name: string;
  path: string;
}

export interface PlatformInfo {
  arch: string;
  os_type: string;
  os_family: "Windows" | "Linux" | "Macos";
  os_version: unknown;
  edition: string | null;
}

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
export type GcType = "Serial" | "Parallel" | "G1" | "Z";
export type UpdateChannel = "nightly" | "stable" | "beta";

export interface Server {
  ip: string;
  port: number | null;
}

export interface LaunchConfig {
  auto_memory: boolean;
  max_memory: number;
  server: Server | null;
  width: number;
  height: number;
  fullscreen: boolean;
  extra_jvm_args: string;
  extra_mc_args: string;
  is_demo: boolean;
  ignore_invalid_minecraft_certificates: boolean;
  ignore_patch_discrepancies: boolean;
  extra_class_paths: string;
  gc: GcType;
  launcher_name: string;
  wrap_command: string;
  execute_before_launch: string;
  execute_after_launch: string;
  skip_refresh_account: boolean;
  skip_check_files: boolean;
  quit_app_after_launch: boolean;
}

export interface Config {
  auto_update: boolean;
  current_account: Account | null;
  appearance: {
    palette_follow_system: boolean;
    palette: PaletteName;
    background_camera_move: boolean;
    background_parallax: boolean;
    background_image: string | null;
  };
  accessibility: {
    release_reminder: boolean;
    snapshot_reminder: boolean;
    change_game_language: boolean;
    disable_animations: boolean;
    high_contrast_mode: boolean;
  };
  language: LanguageCode | null;
  update_channel: UpdateChannel;
  disabled_java_runtime: string[];
  prefer_mojang_java: boolean;
  launch: LaunchConfig;
  download: {
    max_connections: number;
    max_download_speed: number;
    mirror: { libraries: string[]; assets: string[] };
    use_system_proxy: boolean;
  };
  music: {
    enabled: boolean;
    resume_on_startup: boolean;
    show_visualizer: boolean;
    pause_on_launch: boolean;
    main_volumn: number;
    main_volumn_background: number;
  };
}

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

export interface Skin {
  id: string;
  state: string;
  textureKey: string;
  url: string;
  variant: string;
}

export interface Cape {
  alias: string;
  id: string;
  state: string;
  url: string;
}

export interface MicrosoftAccount {
  refresh_token: string;
  minecraft_access_token: string;
  expires_at: number;
  profile: { profile_name: string; uuid: string; skins: Skin[]; capes: Cape[] };
}

export interface OfflineAccount {
  name: string;
  uuid: string;
  skin: string | null;
}

export interface GameProfile {
  id: string;
  name: string;
  properties?: { name: string; value: string; signature?: string | null }[] | null;
}

export interface YggdrasilAccount {
  api_root: string;
  username: string;
  access_token: string;
  client_token: string;
  identifier: string;
  profile: GameProfile;
  textures: Record<string, { url: string; metadata?: Record<string, string> | null }>;
  added_at: number;
}

export type Account =
  | { type: "Microsoft"; data: MicrosoftAccount }
  | { type: "Offline"; data: OfflineAccount }
  | { type: "Yggdrasil"; data: YggdrasilAccount };

export interface Accounts {
  microsoft: MicrosoftAccount[];
  offline: OfflineAccount[];
  yggdrasil: YggdrasilAccount[];
}

export interface UpdateInfo {
  version: string;
  // Unix seconds of the build, when the service gives one.
  date: number | null;
  notes: string | null;
  downloadUrl: string;
}

export type UpdateProgress =
  | { phase: "checking" }
  | { phase: "downloading"; downloaded: number; total: number | null }
  | { phase: "downloaded" }
  | { phase: "installing" };

// The live counters of one download job, sent every reporting period.
export interface DownloadState {
  phase: "VerifyExistingFiles" | "DownloadFiles";
  completedTasks: number;
  totalTasks: number;
  completedBytes: number;
  totalBytes: number;
  // Bytes per second received recently.
  speed: number;
}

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

export interface DeviceCodePrompt {
  user_code: string;
  verification_uri: string;
  // Seconds.
  expires_in: number;
  interval: number;
}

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
