// The command map (src/commands.ts) against the launcher itself: every command is called through the bridge
// with arguments of its declared type, none may be refused as badly called (the shell's text error), and
// every answer must have the declared type. An error record (a command that ran and failed, such as a
// lookup of something that does not exist) is fine: the record is the launcher's answer.

import { randomUUID } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

import {
  type AnswerOf,
  type ArgsOf,
  COMMAND_NAMES,
  type CommandName,
  type YggdrasilAuthentication,
} from "../../src/commands";
import type { Account, Config, DataLocation, GameProfile, Instance, MusicFile, PlatformInfo, UpdateInfo, YggdrasilAccount } from "../../src/types";
import { expect, test } from "./fixture";

// --- a small checker per record: each is typed with the type it checks, so the tables below cannot drift
// --- from the command map without the type check failing.

type Check<T> = ((value: unknown, path: string) => string[]) & { readonly type?: (t: T) => T };
const check = <T>(f: (value: unknown, path: string) => string[]): Check<T> => f;
const is = <T>(name: string, test: (v: unknown) => boolean): Check<T> =>
  check((v, path) => (test(v) ? [] : [`${path}: ${JSON.stringify(v)} is not ${name}`]));

const str = is<string>("text", (v) => typeof v === "string");
const num = is<number>("a number", (v) => typeof v === "number");
// A 64-bit integer: a number, or past what a number holds exactly a bigint.
const int64 = is<number | bigint>("an integer", (v) => Number.isInteger(v) || typeof v === "bigint");
const bool = is<boolean>("a boolean", (v) => typeof v === "boolean");
const nul = is<null>("null", (v) => v === null);
const unknown = check<unknown>(() => []);
const oneOf = <T extends string>(...values: T[]) => is<T>(values.join("|"), (v) => values.includes(v as T));
const or = <A, B>(a: Check<A>, b: Check<B>): Check<A | B> =>
  check((v, path) => {
    const first = a(v, path);
    return first.length === 0 ? [] : b(v, path).length === 0 ? [] : first;
  });
const arr = <T>(c: Check<T>): Check<T[]> =>
  check((v, path) => (Array.isArray(v) ? v.flatMap((x, i) => c(x, `${path}[${i}]`)) : [`${path} is not a list`]));
const rec = <T>(c: Check<T>): Check<Record<string, T>> =>
  check((v, path) =>
    typeof v === "object" && v !== null && !Array.isArray(v)
      ? Object.entries(v).flatMap(([k, x]) => c(x, `${path}.${k}`))
      : [`${path} is not a record`],
  );
const obj = <T>(shape: { [K in keyof T]: Check<T[K]> }): Check<T> =>
  check((v, path) => {
    if (typeof v !== "object" || v === null || Array.isArray(v)) return [`${path} is not a record`];
    return Object.entries(shape).flatMap(([k, c]) => (c as Check<unknown>)((v as Record<string, unknown>)[k], `${path}.${k}`));
  });

const platformInfo = obj<PlatformInfo>({
  arch: oneOf("X64", "X86", "Mips", "PowerPC", "PowerPC64", "Arm", "Aarch64", "Unknown"),
  os_type: str,
  os_family: oneOf("Windows", "Linux", "Macos"),
  os_version: unknown,
  edition: or(str, nul),
});
const dataLocation = obj<DataLocation>({
  root: str, accounts: str, authlib_injector: str, instances: str, cache: str, logs: str,
  resources: str, music: str, runtime: str, temp: str, config: str,
});
const account = check<Account>((v, path) => obj({ type: oneOf("Microsoft", "Offline", "Yggdrasil"), data: rec(unknown) })(v, path));
const config = obj<Config>({
  auto_update: bool,
  current_account: or(account, nul),
  appearance: obj({
    palette_follow_system: bool,
    palette: oneOf("Latte", "Frappe", "Macchiato", "Mocha"),
    background_camera_move: bool,
    background_parallax: bool,
    background_image: or(str, nul),
  }),
  accessibility: obj({
    release_reminder: bool, snapshot_reminder: bool, change_game_language: bool, disable_animations: bool,
    high_contrast_mode: bool,
  }),
  language: or(oneOf("en_us", "zh_cn", "zh_tw", "ja_jp", "ko_kr", "de_de", "fr_fr", "es_es", "pt_br", "ru_ru", "tr_tr", "pl_pl"), nul),
  update_channel: oneOf("nightly", "stable", "beta"),
  disabled_java_runtime: arr(str),
  prefer_mojang_java: bool,
  launch: obj({
    auto_memory: bool, max_memory: int64, server: or(obj({ ip: str, port: or(num, nul) }), nul), width: int64, height: int64,
    fullscreen: bool, extra_jvm_args: str, extra_mc_args: str, is_demo: bool,
    ignore_invalid_minecraft_certificates: bool, ignore_patch_discrepancies: bool, extra_class_paths: str,
    gc: oneOf("Serial", "Parallel", "G1", "Z"), launcher_name: str, wrap_command: str, execute_before_launch: str,
    execute_after_launch: str, skip_refresh_account: bool, skip_check_files: bool, quit_app_after_launch: bool,
  }),
  download: obj({
    max_connections: int64, max_download_speed: int64, mirror: obj({ libraries: arr(str), assets: arr(str) }),
    use_system_proxy: bool,
  }),
  music: obj({
    enabled: bool, resume_on_startup: bool, show_visualizer: bool, pause_on_launch: bool, main_volumn: num,
    main_volumn_background: num,
  }),
});
const instance = obj<Instance>({
  id: str,
  installed: bool,
  last_played: or(int64, nul),
  has_background: bool,
  config: check((v, path) => obj({ name: str, runtime: obj({ minecraft: str }), launch_config: rec(unknown) })(v, path)),
});
const gameProfile = check<GameProfile>((v, path) => obj({ id: str, name: str })(v, path));
const yggdrasilAccount = check<YggdrasilAccount>((v, path) =>
  obj({ api_root: str, username: str, access_token: str, client_token: str, identifier: str, profile: obj({ id: str, name: str }), added_at: int64 })(v, path),
);

// Why a command is left out: it would run long, change the machine outside the data root, or needs the
// window, which the bridge has not.
type Skip = { skip: string };
const NO_WINDOW: Skip = { skip: "the bridge has no window" };

// What each command answers; the map's type makes the table complete.
const ANSWERS: { [C in CommandName]: Check<AnswerOf<C>> } = {
  "plugin:platform|cmd_get_platform_info": platformInfo,
  "plugin:folder|cmd_get_data_location": dataLocation,
  "plugin:folder|cmd_get_instance_root": str,
  "plugin:config|cmd_load_config_file": config,
  "plugin:config|cmd_get_default_config": config,
  "plugin:config|cmd_save_config": nul,
  "plugin:config|cmd_get_system_language": oneOf("en_us", "zh_cn", "zh_tw", "ja_jp", "ko_kr", "de_de", "fr_fr", "es_es", "pt_br", "ru_ru", "tr_tr", "pl_pl"),
  "plugin:config|cmd_set_background_image": str,
  "plugin:config|cmd_remove_background_image": nul,
  "plugin:instance|cmd_list_instances": arr(instance),
  "plugin:instance|cmd_create_instance": str,
  "plugin:instance|cmd_update_instance": nul,
  "plugin:instance|cmd_delete_instance": nul,
  "plugin:instance|cmd_remove_install_lock": nul,
  "plugin:instance|cmd_add_background_file": nul,
  "plugin:instance|cmd_get_background_path": str,
  "plugin:instance|cmd_remove_background": nul,
  "plugin:instance|cmd_calculate_playtime": num,
  "plugin:install|cmd_get_minecraft_version_list": unknown,
  "plugin:install|cmd_get_fabric_version_list": arr(unknown),
  "plugin:install|cmd_get_quilt_version_list": arr(unknown),
  "plugin:install|cmd_get_forge_version_list": rec(arr(str)),
  "plugin:install|cmd_get_neoforge_version_list": arr(str),
  "plugin:install|cmd_spawn_install_task": nul,
  "plugin:install|cmd_cancel_install_task": nul,
  "plugin:launch|cmd_spawn_launch_task": num,
  "plugin:launch|cmd_cancel_launch_task": nul,
  "plugin:java-runtime|cmd_scan_java": obj({ runtimes: arr(unknown), groups: arr(unknown) }),
  "plugin:statistics|cmd_get_statistics_by_profile": arr(unknown),
  "plugin:account|cmd_list_accounts": obj({ microsoft: arr(check(() => [])), offline: arr(check(() => [])), yggdrasil: arr(yggdrasilAccount) }),
  "plugin:account|cmd_save_skin": nul,
  "plugin:account|cmd_microsoft_delete_account": nul,
  "plugin:account|cmd_microsoft_refresh_account": unknown,
  "plugin:account|cmd_spawn_microsoft_login_task": check(() => []),
  "plugin:account|cmd_cancel_microsoft_login_task": nul,
  "plugin:account|cmd_microsoft_get_browser_sign_in": obj({ client_id: str, login_host: str }),
  "plugin:account|cmd_offline_add_account": unknown,
  "plugin:account|cmd_offline_delete_account": nul,
  "plugin:account|cmd_yggdrasil_get_server_info": unknown,
  "plugin:account|cmd_yggdrasil_authenticate_account": obj<YggdrasilAuthentication>({
    accessToken: str,
    clientToken: str,
    availableProfiles: arr(gameProfile),
    selectedProfile: or(gameProfile, nul),
  }),
  "plugin:account|cmd_yggdrasil_validate_account": bool,
  "plugin:account|cmd_yggdrasil_refresh_account": yggdrasilAccount,
  "plugin:account|cmd_yggdrasil_add_account": nul,
  "plugin:account|cmd_yggdrasil_delete_account": nul,
  "plugin:account|cmd_yggdrasil_update_account": nul,
  "plugin:content|cmd_get_all_levels": rec(unknown),
  "plugin:content|cmd_parse_mods": arr(unknown),
  "plugin:content|cmd_get_all_resourcepacks": arr(unknown),
  "plugin:content|cmd_list_screenshots": arr(str),
  "plugin:content|cmd_get_save_icon": or(str, nul),
  "plugin:content|cmd_get_save_path": str,
  "plugin:content|cmd_delete_save": nul,
  "plugin:content|cmd_render_world_map": obj({ png: str }),
  "plugin:content|cmd_list_world_map_regions": arr(obj({ x: num, z: num, rows: arr(num) })),
  "plugin:modrinth|cmd_search_projects": unknown,
  "plugin:modrinth|cmd_get_project": unknown,
  "plugin:modrinth|cmd_get_project_translations": unknown,
  "plugin:modrinth|cmd_get_team_members": unknown,
  "plugin:curseforge|cmd_search_mods": unknown,
  "plugin:curseforge|cmd_get_mod": unknown,
  "plugin:curseforge|cmd_get_mod_description": unknown,
  "plugin:curseforge|cmd_get_mod_translations": unknown,
  "plugin:multiplayer|cmd_check_library_valid": unknown,
  "plugin:multiplayer|cmd_spawn_download_library_task": nul,
  "plugin:multiplayer|cmd_cancel_download_library_task": nul,
  "plugin:multiplayer|cmd_create_room": unknown,
  "plugin:multiplayer|cmd_join_room": unknown,
  "plugin:multiplayer|cmd_leave_room": nul,
  "plugin:multiplayer|cmd_get_session_state": unknown,
  "plugin:multiplayer|cmd_query_peers": arr(unknown),
  "plugin:music|cmd_list_music_files": arr(obj<MusicFile>({ name: str, path: str })),
  "plugin:update|cmd_check_update": or(obj<UpdateInfo>({ version: str, date: or(int64, nul), notes: or(str, nul), downloadUrl: str }), nul),
  "plugin:update|cmd_download_and_install_update": nul,
  "plugin:update|cmd_cancel_update": nul,
  "plugin:app|version": str,
  "plugin:dialog|open": or(or(str, arr(str)), nul),
  "plugin:dialog|save": or(str, nul),
  "plugin:dialog|message": bool,
  "plugin:opener|open_url": nul,
  "plugin:opener|open_path": nul,
  "plugin:opener|reveal_item_in_dir": nul,
  "plugin:clipboard-manager|write_text": nul,
  "plugin:deep-link|get_current": or(arr(str), nul),
  "plugin:log|log": nul,
  "plugin:event|listen": num,
  "plugin:event|unlisten": nul,
  "plugin:event|emit": nul,
  "plugin:window|minimize": nul,
  "plugin:window|internal_toggle_maximize": nul,
  "plugin:window|close": nul,
  "plugin:window|start_dragging": nul,
  "plugin:window|is_focused": bool,
  "plugin:webview|media_address": str,
  "plugin:window|is_maximized": bool,
  "plugin:window|set_fullscreen": nul,
};

interface Context {
  config: Config;
  instance: Instance;
  picture: string;
  skinFile: string;
  apiRoot: string;
  yggdrasil: YggdrasilAccount | null;
}

// A 1 by 1 PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const newConfig = { name: "Contract", runtime: { minecraft: "1.20.4" }, launch_config: { enable_instance_specific_settings: false } };

// The arguments of each command, in the order of the map (a later command may use what an earlier answered).
const ARGS: { [C in CommandName]: ((c: Context) => ArgsOf<C>) | Skip } = {
  "plugin:platform|cmd_get_platform_info": () => ({}),
  "plugin:folder|cmd_get_data_location": () => ({}),
  "plugin:folder|cmd_get_instance_root": () => ({ instanceId: "contract" }),
  "plugin:config|cmd_load_config_file": () => ({}),
  "plugin:config|cmd_get_default_config": () => ({}),
  "plugin:config|cmd_save_config": (c) => ({ config: c.config }),
  "plugin:config|cmd_get_system_language": () => ({}),
  "plugin:config|cmd_set_background_image": (c) => ({ path: c.picture }),
  "plugin:config|cmd_remove_background_image": () => ({}),
  "plugin:instance|cmd_list_instances": () => ({ sortBy: "Playtime" }),
  "plugin:instance|cmd_create_instance": () => ({ config: newConfig }),
  "plugin:instance|cmd_update_instance": (c) => ({ config: { ...c.instance.config, group: ["starred"] }, id: "contract" }),
  "plugin:instance|cmd_delete_instance": () => ({ id: "doomed" }),
  "plugin:instance|cmd_remove_install_lock": () => ({ id: "contract" }),
  "plugin:instance|cmd_add_background_file": (c) => ({ path: c.picture, id: "contract" }),
  "plugin:instance|cmd_get_background_path": () => ({ id: "contract" }),
  "plugin:instance|cmd_remove_background": () => ({ id: "contract" }),
  "plugin:instance|cmd_calculate_playtime": () => ({ id: "contract" }),
  "plugin:install|cmd_get_minecraft_version_list": () => ({}),
  "plugin:install|cmd_get_fabric_version_list": () => ({ mcversion: "1.20.4" }),
  "plugin:install|cmd_get_quilt_version_list": () => ({ mcversion: "1.20.4" }),
  "plugin:install|cmd_get_forge_version_list": () => ({}),
  "plugin:install|cmd_get_neoforge_version_list": () => ({}),
  "plugin:install|cmd_spawn_install_task": { skip: "a long task (the C++ bridge tests install against the fake vendor)" },
  "plugin:install|cmd_cancel_install_task": () => ({}),
  "plugin:launch|cmd_spawn_launch_task": { skip: "starts the game's Java" },
  "plugin:launch|cmd_cancel_launch_task": () => ({}),
  "plugin:java-runtime|cmd_scan_java": () => ({}),
  "plugin:statistics|cmd_get_statistics_by_profile": () => ({ profile: { Offline: "1c3f5b7d-9e2a-4c6e-8f0a-1b2c3d4e5f60" } }),
  "plugin:account|cmd_list_accounts": () => ({}),
  "plugin:account|cmd_save_skin": (c) => ({ base64SkinUrl: `data:image/png;base64,${PNG}`, path: c.skinFile }),
  "plugin:account|cmd_microsoft_delete_account": () => ({ uuid: "00000000000000000000000000000000" }),
  "plugin:account|cmd_microsoft_refresh_account": () => ({ uuid: "00000000000000000000000000000000", forceRefresh: false }),
  "plugin:account|cmd_spawn_microsoft_login_task": { skip: "waits for a sign-in by device code" },
  "plugin:account|cmd_cancel_microsoft_login_task": () => ({}),
  "plugin:account|cmd_microsoft_get_browser_sign_in": () => ({}),
  "plugin:account|cmd_offline_add_account": () => ({ name: "Alex", uuid: "1c3f5b7d9e2a4c6e8f0a1b2c3d4e5f60" }),
  "plugin:account|cmd_offline_delete_account": () => ({ uuid: "1c3f5b7d9e2a4c6e8f0a1b2c3d4e5f60" }),
  "plugin:account|cmd_yggdrasil_get_server_info": (c) => ({ apiRoot: c.apiRoot }),
  "plugin:account|cmd_yggdrasil_authenticate_account": (c) => ({ apiRoot: c.apiRoot, username: "steve@example.test", password: "secret" }),
  "plugin:account|cmd_yggdrasil_validate_account": (c) => ({ account: c.yggdrasil! }),
  "plugin:account|cmd_yggdrasil_refresh_account": (c) => ({ account: c.yggdrasil! }),
  "plugin:account|cmd_yggdrasil_add_account": (c) => ({ account: c.yggdrasil! }),
  "plugin:account|cmd_yggdrasil_delete_account": (c) => ({ account: c.yggdrasil! }),
  "plugin:account|cmd_yggdrasil_update_account": (c) => ({ accountKey: c.yggdrasil!.identifier, account: c.yggdrasil! }),
  "plugin:content|cmd_get_all_levels": () => ({ instanceId: "contract" }),
  "plugin:content|cmd_parse_mods": () => ({ instanceId: "contract" }),
  "plugin:content|cmd_get_all_resourcepacks": () => ({ instanceId: "contract" }),
  "plugin:content|cmd_list_screenshots": () => ({ instanceId: "contract" }),
  "plugin:content|cmd_get_save_icon": () => ({ instanceId: "contract", folderName: "World" }),
  "plugin:content|cmd_get_save_path": () => ({ instanceId: "contract", folderName: "World" }),
  "plugin:content|cmd_delete_save": () => ({ instanceId: "contract", folderName: "World" }),
  "plugin:content|cmd_render_world_map": () => ({ request: { instanceId: "contract", folderName: "World", width: 64, height: 64 } }),
  "plugin:content|cmd_list_world_map_regions": () => ({ instanceId: "contract", folderName: "World" }),
  "plugin:modrinth|cmd_search_projects": () => ({ params: { query: "sodium", limit: 5 } }),
  "plugin:modrinth|cmd_get_project": () => ({ idOrSlug: "sodium" }),
  "plugin:modrinth|cmd_get_project_translations": () => ({ projectIds: ["AANobbMI"] }),
  "plugin:modrinth|cmd_get_team_members": () => ({ teamId: "4reLOAKe" }),
  "plugin:curseforge|cmd_search_mods": () => ({ params: { gameId: 432, searchFilter: "jei" } }),
  "plugin:curseforge|cmd_get_mod": () => ({ modId: 238222 }),
  "plugin:curseforge|cmd_get_mod_description": () => ({ modId: 238222, params: {} }),
  "plugin:curseforge|cmd_get_mod_translations": () => ({ modIds: [238222] }),
  "plugin:multiplayer|cmd_check_library_valid": () => ({}),
  "plugin:multiplayer|cmd_spawn_download_library_task": { skip: "a long task (downloads the rooms library)" },
  "plugin:multiplayer|cmd_cancel_download_library_task": () => ({}),
  "plugin:multiplayer|cmd_create_room": () => ({ playerName: "Steve" }),
  "plugin:multiplayer|cmd_join_room": () => ({ roomCode: "TV-1-A", playerName: "Steve" }),
  "plugin:multiplayer|cmd_leave_room": () => ({}),
  "plugin:multiplayer|cmd_get_session_state": () => ({}),
  "plugin:multiplayer|cmd_query_peers": () => ({}),
  "plugin:music|cmd_list_music_files": () => ({}),
  "plugin:update|cmd_check_update": () => ({ channel: "stable" }),
  "plugin:update|cmd_download_and_install_update": { skip: "replaces the program file" },
  "plugin:update|cmd_cancel_update": () => ({}),
  "plugin:app|version": () => ({}),
  "plugin:dialog|open": NO_WINDOW,
  "plugin:dialog|save": NO_WINDOW,
  "plugin:dialog|message": NO_WINDOW,
  "plugin:opener|open_url": { skip: "opens the machine's browser" },
  "plugin:opener|open_path": { skip: "opens the machine's file manager" },
  "plugin:opener|reveal_item_in_dir": { skip: "opens the machine's file manager" },
  "plugin:clipboard-manager|write_text": { skip: "writes the desktop's clipboard" },
  "plugin:deep-link|get_current": () => ({}),
  "plugin:log|log": () => ({ level: 3, message: "contract test", location: null }),
  "plugin:event|listen": () => ({ event: "contract://probe", handler: 7 }),
  "plugin:event|unlisten": () => ({ event: "contract://probe", eventId: 7 }),
  "plugin:event|emit": () => ({ event: "contract://probe", payload: { n: 1 } }),
  "plugin:window|minimize": NO_WINDOW,
  "plugin:window|internal_toggle_maximize": NO_WINDOW,
  "plugin:window|close": NO_WINDOW,
  "plugin:window|start_dragging": NO_WINDOW,
  "plugin:window|is_focused": NO_WINDOW,
  "plugin:webview|media_address": NO_WINDOW,
  "plugin:window|is_maximized": NO_WINDOW,
  "plugin:window|set_fullscreen": NO_WINDOW,
};

test.use({ fakes: ["vendor", "loaders", "repositories", "signin"] });
test.setTimeout(180_000);

test("every command of the map takes its declared arguments and answers its declared type", async ({ launcher }) => {
  const picture = join(launcher.home, "picture.png");
  writeFileSync(picture, Buffer.from(PNG, "base64"));
  for (const id of ["contract", "doomed"]) await launcher.call("plugin:instance|cmd_create_instance", { config: newConfig, id });
  const context: Context = {
    config: await launcher.call("plugin:config|cmd_get_default_config"),
    instance: (await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" })).find((i) => i.id === "contract")!,
    picture,
    skinFile: join(launcher.home, "skin.png"),
    apiRoot: launcher.fakes.yggdrasil_api_root as string,
    yggdrasil: null,
  };

  const faults: string[] = [];
  const answered: string[] = [];
  for (const name of COMMAND_NAMES) {
    const args = ARGS[name];
    if ("skip" in args) continue;
    const sent = (args as (c: Context) => Record<string, unknown>)(context);
    const answer = await launcher.invoke(name, JSON.parse(JSON.stringify(sent)) as Record<string, unknown>);
    if ("err" in answer) {
      if (typeof answer.err === "string") faults.push(`${name} refused its arguments: ${answer.err}`);
      continue;
    }
    answered.push(name);
    faults.push(...(ANSWERS[name] as Check<unknown>)(answer.ok, name));
    if (name === "plugin:account|cmd_yggdrasil_authenticate_account") {
      // The account the sign-in makes of the answer, as the accounts view will.
      const signIn = answer.ok as YggdrasilAuthentication;
      const profile = signIn.selectedProfile ?? signIn.availableProfiles[0];
      context.yggdrasil = {
        api_root: context.apiRoot,
        username: "steve@example.test",
        access_token: signIn.accessToken,
        client_token: signIn.clientToken,
        identifier: randomUUID(),
        profile,
        textures: {},
        added_at: Math.floor(Date.now() / 1000),
      };
    }
  }
  expect(faults).toEqual([]);
  // The commands that must answer here, not fail: the fakes and the fresh data root give them what they need.
  expect(answered).toEqual(
    expect.arrayContaining([
      "plugin:config|cmd_set_background_image",
      "plugin:instance|cmd_create_instance",
      "plugin:instance|cmd_update_instance",
      "plugin:instance|cmd_get_background_path",
      "plugin:install|cmd_get_minecraft_version_list",
      "plugin:install|cmd_get_forge_version_list",
      "plugin:account|cmd_yggdrasil_refresh_account",
      "plugin:event|listen",
    ]),
  );
});

