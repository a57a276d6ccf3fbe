// Made from shell/commands.manifest by tovel-command-manifest; edit the manifest, then run
// `cmake --build build/release --target commands-ts` (a test fails while this file differs).
// Every command the interface calls, with its arguments and its answer.

import type { Channel } from "./ipc";
import type {
  Accounts,
  Config,
  DataLocation,
  DownloadState,
  Instance,
  InstanceConfig,
  InstanceSort,
  InstallEvent,
  LanguageCode,
  LaunchEvent,
  LoginEvent,
  MicrosoftAccount,
  MusicFile,
  PlatformInfo,
  UpdateChannel,
  UpdateInfo,
  UpdateProgress,
  YggdrasilAccount,
} from "./types";
import type {
  Later,
  LogLevel,
  MessageDialogOptions,
  None,
  OpenDialogOptions,
  SaveDialogOptions,
  StatisticsProfile,
  Window,
  YggdrasilAuthentication,
} from "./commandRecords";

export type Command<A, R> = { args: A; answer: R };

export interface Commands {
  "plugin:platform|cmd_get_platform_info": Command<None, PlatformInfo>;
  "plugin:folder|cmd_get_data_location": Command<None, DataLocation>;
  "plugin:folder|cmd_get_instance_root": Command<{ instanceId: string }, string>;

  "plugin:config|cmd_load_config_file": Command<None, Config>;
  "plugin:config|cmd_get_default_config": Command<None, Config>;
  "plugin:config|cmd_save_config": Command<{ config: Config }, null>;
  "plugin:config|cmd_get_system_language": Command<None, LanguageCode>;
  // Answers the name the picture is kept under, for `appearance.background_image`.
  "plugin:config|cmd_set_background_image": Command<{ path: string }, string>;
  "plugin:config|cmd_remove_background_image": Command<None, null>;

  "plugin:instance|cmd_list_instances": Command<{ sortBy: InstanceSort }, Instance[]>;
  // Answers the new instance's id.
  "plugin:instance|cmd_create_instance": Command<{ config: InstanceConfig; id?: string }, string>;
  "plugin:instance|cmd_update_instance": Command<{ config: InstanceConfig; id: string }, null>;
  "plugin:instance|cmd_delete_instance": Command<{ id: string }, null>;
  "plugin:instance|cmd_remove_install_lock": Command<{ id: string }, null>;
  "plugin:instance|cmd_add_background_file": Command<{ path: string; id: string }, null>;
  // Where the instance's picture is or would be; `has_background` of the record tells whether it is there.
  "plugin:instance|cmd_get_background_path": Command<{ id: string }, string>;
  "plugin:instance|cmd_remove_background": Command<{ id: string }, null>;
  "plugin:instance|cmd_calculate_playtime": Command<{ id: string }, number>;

  "plugin:install|cmd_get_minecraft_version_list": Command<None, Later>;
  "plugin:install|cmd_get_fabric_version_list": Command<{ mcversion: string }, Later[]>;
  "plugin:install|cmd_get_quilt_version_list": Command<{ mcversion: string }, Later[]>;
  "plugin:install|cmd_get_forge_version_list": Command<None, Record<string, string[]>>;
  "plugin:install|cmd_get_neoforge_version_list": Command<None, string[]>;
  "plugin:install|cmd_spawn_install_task": Command<
    { config: Config; instance: Instance; channel: Channel<InstallEvent> },
    null
  >;
  "plugin:install|cmd_cancel_install_task": Command<None, null>;
  // Answers the game's process id once its window is up.
  "plugin:launch|cmd_spawn_launch_task": Command<
    { config: Config; instance: Instance; channel: Channel<LaunchEvent> },
    number
  >;
  "plugin:launch|cmd_cancel_launch_task": Command<None, null>;
  // The runtimes best first, and the same grouped by major version.
  "plugin:java-runtime|cmd_scan_java": Command<None, { runtimes: Later[]; groups: Later[] }>;
  "plugin:statistics|cmd_get_statistics_by_profile": Command<{ profile: StatisticsProfile }, Later[]>;

  "plugin:account|cmd_list_accounts": Command<None, Accounts>;
  "plugin:account|cmd_save_skin": Command<{ base64SkinUrl: string; path: string }, null>;
  "plugin:account|cmd_microsoft_delete_account": Command<{ uuid: string }, null>;
  "plugin:account|cmd_microsoft_refresh_account": Command<{ uuid: string; forceRefresh: boolean }, Later>;
  "plugin:account|cmd_spawn_microsoft_login_task": Command<
    { code: string | null; channel: Channel<LoginEvent> },
    MicrosoftAccount
  >;
  "plugin:account|cmd_cancel_microsoft_login_task": Command<None, null>;
  // What the browser sign-in's address is built from; rejects when the build has no client id set.
  "plugin:account|cmd_microsoft_get_browser_sign_in": Command<None, { client_id: string; login_host: string }>;
  "plugin:account|cmd_offline_add_account": Command<{ name: string; uuid: string }, Later>;
  "plugin:account|cmd_offline_delete_account": Command<{ uuid: string }, null>;
  "plugin:account|cmd_yggdrasil_get_server_info": Command<{ apiRoot: string }, Later>;
  "plugin:account|cmd_yggdrasil_authenticate_account": Command<
    { apiRoot: string; username: string; password: string },
    YggdrasilAuthentication
  >;
  "plugin:account|cmd_yggdrasil_validate_account": Command<{ account: YggdrasilAccount }, boolean>;
  "plugin:account|cmd_yggdrasil_refresh_account": Command<{ account: YggdrasilAccount }, YggdrasilAccount>;
  "plugin:account|cmd_yggdrasil_add_account": Command<{ account: YggdrasilAccount }, null>;
  "plugin:account|cmd_yggdrasil_delete_account": Command<{ account: YggdrasilAccount }, null>;
  "plugin:account|cmd_yggdrasil_update_account": Command<{ accountKey: string; account: YggdrasilAccount }, null>;

  "plugin:content|cmd_get_all_levels": Command<{ instanceId: string }, Record<string, Later>>;
  "plugin:content|cmd_parse_mods": Command<{ instanceId: string }, Later[]>;
  "plugin:content|cmd_get_all_resourcepacks": Command<{ instanceId: string }, Later[]>;
  "plugin:content|cmd_list_screenshots": Command<{ instanceId: string }, string[]>;
  "plugin:content|cmd_get_save_icon": Command<{ instanceId: string; folderName: string }, string | null>;
  "plugin:content|cmd_get_save_path": Command<{ instanceId: string; folderName: string }, string>;
  "plugin:content|cmd_delete_save": Command<{ instanceId: string; folderName: string }, null>;
  "plugin:content|cmd_render_world_map": Command<{ request: Later }, { png: string }>;
  "plugin:content|cmd_list_world_map_regions": Command<
    { instanceId: string; folderName: string; dimension?: string },
    { x: number; z: number; rows: number[] }[]
  >;
  "plugin:modrinth|cmd_search_projects": Command<{ params: Later }, Later>;
  "plugin:modrinth|cmd_get_project": Command<{ idOrSlug: string }, Later>;
  // The repositories' answers are the services' JSON whatever the status (an error body on a 404).
  "plugin:modrinth|cmd_get_project_translations": Command<{ projectIds: string[] }, Later>;
  "plugin:modrinth|cmd_get_team_members": Command<{ teamId: string }, Later>;
  "plugin:curseforge|cmd_search_mods": Command<{ params: Later }, Later>;
  "plugin:curseforge|cmd_get_mod": Command<{ modId: number }, Later>;
  "plugin:curseforge|cmd_get_mod_description": Command<{ modId: number; params: Later }, Later>;
  "plugin:curseforge|cmd_get_mod_translations": Command<{ modIds: number[] }, Later>;

  "plugin:multiplayer|cmd_check_library_valid": Command<None, Later>;
  "plugin:multiplayer|cmd_spawn_download_library_task": Command<{ channel: Channel<DownloadState> }, null>;
  "plugin:multiplayer|cmd_cancel_download_library_task": Command<None, null>;
  "plugin:multiplayer|cmd_create_room": Command<{ playerName: string }, Later>;
  "plugin:multiplayer|cmd_join_room": Command<{ roomCode: string; playerName: string }, Later>;
  "plugin:multiplayer|cmd_leave_room": Command<None, null>;
  "plugin:multiplayer|cmd_get_session_state": Command<None, Later>;
  "plugin:multiplayer|cmd_query_peers": Command<None, Later[]>;
  "plugin:music|cmd_list_music_files": Command<None, MusicFile[]>;

  "plugin:update|cmd_check_update": Command<{ channel: UpdateChannel }, UpdateInfo | null>;
  "plugin:update|cmd_download_and_install_update": Command<
    { channel: UpdateChannel; onProgress: Channel<UpdateProgress> },
    null
  >;
  "plugin:update|cmd_cancel_update": Command<None, null>;

  // The shell's own components.
  "plugin:app|version": Command<None, string>;
  // The chosen path (a list with `multiple`), or null when the player cancelled.
  "plugin:dialog|open": Command<{ options: OpenDialogOptions }, string | string[] | null>;
  "plugin:dialog|save": Command<{ options: SaveDialogOptions }, string | null>;
  // Whether the player confirmed.
  "plugin:dialog|message": Command<{ message: string } & MessageDialogOptions, boolean>;
  "plugin:opener|open_url": Command<{ url: string; with?: string }, null>;
  "plugin:opener|open_path": Command<{ path: string; with?: string }, null>;
  "plugin:opener|reveal_item_in_dir": Command<{ paths: string[] }, null>;
  "plugin:clipboard-manager|write_text": Command<{ text: string; label?: string }, null>;
  "plugin:deep-link|get_current": Command<None, string[] | null>;
  "plugin:log|log": Command<{ level: LogLevel; message: string; location: string | null }, null>;
  // Answers the handler's number back.
  "plugin:event|listen": Command<{ event: string; handler: number }, number>;
  "plugin:event|unlisten": Command<{ event: string; eventId: number }, null>;
  "plugin:event|emit": Command<{ event: string; payload: unknown }, null>;
  "plugin:window|minimize": Command<Window, null>;
  "plugin:window|internal_toggle_maximize": Command<Window, null>;
  "plugin:window|close": Command<Window, null>;
  "plugin:window|start_dragging": Command<Window, null>;
  "plugin:window|is_focused": Command<Window, boolean>;
  "plugin:window|is_maximized": Command<Window, boolean>;
  "plugin:window|set_fullscreen": Command<Window & { value: boolean }, null>;

  // The address the music player streams a track of the music folder from, in the window (a ticket for that file).
  "plugin:webview|media_address": Command<{ path: string }, string>;
}

// Every command name once; the type makes the list complete.
const listed: { [C in keyof Commands]: true } = {
  "plugin:platform|cmd_get_platform_info": true,
  "plugin:folder|cmd_get_data_location": true,
  "plugin:folder|cmd_get_instance_root": true,
  "plugin:config|cmd_load_config_file": true,
  "plugin:config|cmd_get_default_config": true,
  "plugin:config|cmd_save_config": true,
  "plugin:config|cmd_get_system_language": true,
  "plugin:config|cmd_set_background_image": true,
  "plugin:config|cmd_remove_background_image": true,
  "plugin:instance|cmd_list_instances": true,
  "plugin:instance|cmd_create_instance": true,
  "plugin:instance|cmd_update_instance": true,
  "plugin:instance|cmd_delete_instance": true,
  "plugin:instance|cmd_remove_install_lock": true,
  "plugin:instance|cmd_add_background_file": true,
  "plugin:instance|cmd_get_background_path": true,
  "plugin:instance|cmd_remove_background": true,
  "plugin:instance|cmd_calculate_playtime": true,
  "plugin:install|cmd_get_minecraft_version_list": true,
  "plugin:install|cmd_get_fabric_version_list": true,
  "plugin:install|cmd_get_quilt_version_list": true,
  "plugin:install|cmd_get_forge_version_list": true,
  "plugin:install|cmd_get_neoforge_version_list": true,
  "plugin:install|cmd_spawn_install_task": true,
  "plugin:install|cmd_cancel_install_task": true,
  "plugin:launch|cmd_spawn_launch_task": true,
  "plugin:launch|cmd_cancel_launch_task": true,
  "plugin:java-runtime|cmd_scan_java": true,
  "plugin:statistics|cmd_get_statistics_by_profile": true,
  "plugin:account|cmd_list_accounts": true,
  "plugin:account|cmd_save_skin": true,
  "plugin:account|cmd_microsoft_delete_account": true,
  "plugin:account|cmd_microsoft_refresh_account": true,
  "plugin:account|cmd_spawn_microsoft_login_task": true,
  "plugin:account|cmd_cancel_microsoft_login_task": true,
  "plugin:account|cmd_microsoft_get_browser_sign_in": true,
  "plugin:account|cmd_offline_add_account": true,
  "plugin:account|cmd_offline_delete_account": true,
  "plugin:account|cmd_yggdrasil_get_server_info": true,
  "plugin:account|cmd_yggdrasil_authenticate_account": true,
  "plugin:account|cmd_yggdrasil_validate_account": true,
  "plugin:account|cmd_yggdrasil_refresh_account": true,
  "plugin:account|cmd_yggdrasil_add_account": true,
  "plugin:account|cmd_yggdrasil_delete_account": true,
  "plugin:account|cmd_yggdrasil_update_account": true,
  "plugin:content|cmd_get_all_levels": true,
  "plugin:content|cmd_parse_mods": true,
  "plugin:content|cmd_get_all_resourcepacks": true,
  "plugin:content|cmd_list_screenshots": true,
  "plugin:content|cmd_get_save_icon": true,
  "plugin:content|cmd_get_save_path": true,
  "plugin:content|cmd_delete_save": true,
  "plugin:content|cmd_render_world_map": true,
  "plugin:content|cmd_list_world_map_regions": true,
  "plugin:modrinth|cmd_search_projects": true,
  "plugin:modrinth|cmd_get_project": true,
  "plugin:modrinth|cmd_get_project_translations": true,
  "plugin:modrinth|cmd_get_team_members": true,
  "plugin:curseforge|cmd_search_mods": true,
  "plugin:curseforge|cmd_get_mod": true,
  "plugin:curseforge|cmd_get_mod_description": true,
  "plugin:curseforge|cmd_get_mod_translations": true,
  "plugin:multiplayer|cmd_check_library_valid": true,
  "plugin:multiplayer|cmd_spawn_download_library_task": true,
  "plugin:multiplayer|cmd_cancel_download_library_task": true,
  "plugin:multiplayer|cmd_create_room": true,
  "plugin:multiplayer|cmd_join_room": true,
  "plugin:multiplayer|cmd_leave_room": true,
  "plugin:multiplayer|cmd_get_session_state": true,
  "plugin:multiplayer|cmd_query_peers": true,
  "plugin:music|cmd_list_music_files": true,
  "plugin:update|cmd_check_update": true,
  "plugin:update|cmd_download_and_install_update": true,
  "plugin:update|cmd_cancel_update": true,
  "plugin:app|version": true,
  "plugin:dialog|open": true,
  "plugin:dialog|save": true,
  "plugin:dialog|message": true,
  "plugin:opener|open_url": true,
  "plugin:opener|open_path": true,
  "plugin:opener|reveal_item_in_dir": true,
  "plugin:clipboard-manager|write_text": true,
  "plugin:deep-link|get_current": true,
  "plugin:log|log": true,
  "plugin:event|listen": true,
  "plugin:event|unlisten": true,
  "plugin:event|emit": true,
  "plugin:window|minimize": true,
  "plugin:window|internal_toggle_maximize": true,
  "plugin:window|close": true,
  "plugin:window|start_dragging": true,
  "plugin:window|is_focused": true,
  "plugin:window|is_maximized": true,
  "plugin:window|set_fullscreen": true,
  "plugin:webview|media_address": true,
};

export const COMMAND_NAMES = Object.keys(listed) as (keyof Commands)[];
