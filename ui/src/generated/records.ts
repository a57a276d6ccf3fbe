// Written by ui/tools/records_ts.cpp from the back end's record lists; do not edit.
// `cmake --build build/release --target ui_records_ts` writes it again.

import type { LanguageCode, PaletteName } from "../types";

export interface Config {
  auto_update: boolean;
  current_account: Account | null;
  appearance: AppearanceConfig;
  accessibility: AccessibilityConfig;
  language: LanguageCode | null;
  update_channel: UpdateChannel;
  disabled_java_runtime: string[];
  prefer_mojang_java: boolean;
  launch: LaunchConfig;
  download: DownloadConfig;
  music: MusicConfig;
}

export interface MicrosoftAccount {
  refresh_token: string;
  minecraft_access_token: string;
  expires_at: number | bigint;
  profile: Profile;
}

export interface Profile {
  profile_name: string;
  uuid: string;
  skins: Skin[];
  capes: Cape[];
}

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

export interface OfflineAccount {
  name: string;
  uuid: string;
  skin: string | null;
}

export interface YggdrasilAccount {
  api_root: string;
  username: string;
  access_token: string;
  client_token: string;
  identifier: string;
  profile: GameProfile;
  textures: Record<string, Texture>;
  added_at: number | bigint;
}

export interface GameProfile {
  id: string;
  name: string;
  properties: ProfileProperty[] | null;
}

export interface ProfileProperty {
  name: string;
  value: string;
  signature: string | null;
}

export interface Texture {
  url: string;
  metadata: Record<string, string> | null;
}

export type Account =
  | { type: "Microsoft"; data: MicrosoftAccount }
  | { type: "Offline"; data: OfflineAccount }
  | { type: "Yggdrasil"; data: YggdrasilAccount };

export interface AppearanceConfig {
  palette_follow_system: boolean;
  palette: PaletteName;
  background_camera_move: boolean;
  background_parallax: boolean;
  background_image: string | null;
}

export interface AccessibilityConfig {
  release_reminder: boolean;
  snapshot_reminder: boolean;
  change_game_language: boolean;
  disable_animations: boolean;
  high_contrast_mode: boolean;
}

export type UpdateChannel = "nightly" | "stable" | "beta";

export interface LaunchConfig {
  auto_memory: boolean;
  max_memory: number | bigint;
  server: Server | null;
  width: number | bigint;
  height: number | bigint;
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

export interface Server {
  ip: string;
  port: number | null;
}

export type GcType = "Serial" | "Parallel" | "G1" | "Z";

export interface DownloadConfig {
  max_connections: number | bigint;
  max_download_speed: number | bigint;
  mirror: MirrorConfig;
  use_system_proxy: boolean;
}

export interface MirrorConfig {
  libraries: string[];
  assets: string[];
}

export interface MusicConfig {
  enabled: boolean;
  resume_on_startup: boolean;
  show_visualizer: boolean;
  pause_on_launch: boolean;
  main_volumn: number;
  main_volumn_background: number;
}

export interface Accounts {
  microsoft: MicrosoftAccount[];
  offline: OfflineAccount[];
  yggdrasil: YggdrasilAccount[];
}

export interface WaitingProgress {
  user_code: string;
  verification_uri: string;
  expires_in: number | bigint;
  interval: number | bigint;
}

export type LoginEvent =
  | { job: "Prepare" | "RequestDeviceCode" | "RedeemAccessToken" | "XboxAuthenticate" | "XstsAuthenticate" | "MinecraftAuthenticate" | "GetProfile" | "SaveAccount" }
  | { job: "WaitingForAuthorization"; progress: WaitingProgress };

export interface DownloadState {
  completedTasks: number | bigint;
  totalTasks: number | bigint;
  completedBytes: number | bigint;
  totalBytes: number | bigint;
  phase: DownloadPhase;
  speed: number | bigint;
}

export type DownloadPhase = "VerifyExistingFiles" | "DownloadFiles";

export interface Instance {
  config: InstanceConfig;
  installed: boolean;
  id: string;
  last_played: number | bigint | null;
  has_background: boolean;
}

export interface InstanceConfig {
  name: string;
  icon?: string | null;
  runtime: InstanceRuntime;
  group?: string[] | null;
  launch_config: InstanceLaunchConfig;
  use_as_launcher_background?: boolean;
}

export interface InstanceRuntime {
  minecraft: string;
  mod_loader_type?: ModLoaderType | null;
  mod_loader_version?: string | null;
}

export type ModLoaderType = "Fabric" | "Quilt" | "Forge" | "Neoforge";

export interface InstanceLaunchConfig {
  enable_instance_specific_settings: boolean;
  java_path?: string | null;
  auto_memory?: boolean | null;
  max_memory?: number | bigint | null;
  server?: Server | null;
  width?: number | bigint | null;
  height?: number | bigint | null;
  fullscreen?: boolean | null;
  extra_jvm_args?: string | null;
  extra_mc_args?: string | null;
  is_demo?: boolean | null;
  ignore_invalid_minecraft_certificates?: boolean | null;
  ignore_patch_discrepancies?: boolean | null;
  extra_class_paths?: string | null;
  gc?: GcType | null;
  launcher_name?: string | null;
  wrap_command?: string | null;
  execute_before_launch?: string | null;
  execute_after_launch?: string | null;
  skip_check_files?: boolean | null;
  quit_app_after_launch?: boolean | null;
}

export type InstanceSort = "Name" | "Version" | "Playtime" | "LastPlayed";

export type InstallEvent =
  | { job: "Prepare" }
  | { job: "InstallGame" | "InstallJava"; progress: DownloadState }
  | { job: "InstallModLoader"; progress: ModLoaderProgress };

export type ModLoaderProgress =
  | { phase: "prepare" }
  | { phase: "downloadInstaller" | "prefetchDependencies"; detail?: DownloadState }
  | { phase: "runInstaller"; detail: InstallerOutput };

export interface InstallerOutput {
  message: string;
}

export type LaunchProgress =
  | { job: "Prepare" | "GenerateScriptlet" | "WaitForLaunch" | "LogSettingUser" | "LogLwjglVersion" | "LogOpenALLoaded" | "LogTextureLoaded" }
  | { job: "InstallAuthlibInjector" | "CompleteFiles"; progress?: DownloadState };

export interface UpdateInfo {
  version: string;
  date: number | bigint | null;
  notes: string | null;
  downloadUrl: string;
}

export interface MusicFile {
  name: string;
  path: string;
}

export interface PlatformInfo {
  arch: Arch;
  os_type: string;
  os_family: OsFamily;
  os_version: unknown;
  edition: string | null;
}

export type Arch = "X64" | "X86" | "Mips" | "PowerPC" | "PowerPC64" | "Arm" | "Aarch64" | "Unknown";

export type OsFamily = "Windows" | "Linux" | "Macos";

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

// The launcher's defaults, shown until the stored configuration has loaded.
export function defaultConfig(): Config {
  return {
    auto_update: true,
    current_account: null,
    appearance: {
      palette_follow_system: true,
      palette: "Mocha",
      background_camera_move: true,
      background_parallax: true,
      background_image: null,
    },
    accessibility: {
      release_reminder: false,
      snapshot_reminder: false,
      change_game_language: true,
      disable_animations: false,
      high_contrast_mode: false,
    },
    language: null,
    update_channel: "stable",
    disabled_java_runtime: [],
    prefer_mojang_java: true,
    launch: {
      auto_memory: true,
      max_memory: 2048,
      server: null,
      width: 854,
      height: 480,
      fullscreen: false,
      extra_jvm_args: "",
      extra_mc_args: "",
      is_demo: false,
      ignore_invalid_minecraft_certificates: false,
      ignore_patch_discrepancies: false,
      extra_class_paths: "",
      gc: "G1",
      launcher_name: "Tovel_Launcher",
      wrap_command: "",
      execute_before_launch: "",
      execute_after_launch: "",
      skip_refresh_account: false,
      skip_check_files: false,
      quit_app_after_launch: false,
    },
    download: {
      max_connections: 100,
      max_download_speed: 0,
      mirror: {
        libraries: [],
        assets: [],
      },
      use_system_proxy: true,
    },
    music: {
      enabled: false,
      resume_on_startup: true,
      show_visualizer: true,
      pause_on_launch: false,
      main_volumn: 100,
      main_volumn_background: 25,
    },
  };
}
