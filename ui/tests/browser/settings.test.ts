// The settings page through the launcher: every control changed is in config.toml and shows again after a
// reload, the background picture is chosen (through the file dialog, answered in the page's place) and removed,
// the advanced launch options go back to their defaults; a slider dragged across its range ends with its last
// value saved.

import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import { expect, settled, test } from "./fixture";

const s = (name: string) => `[data-setting="${name}"]`;
type Row = [tab: string, selector: string, change: (app: Page, sel: string) => Promise<void>, toml: RegExp, shown: (app: Page, sel: string) => Promise<void>];

const flip = (app: Page, sel: string) => app.click(sel);
const on = (v: boolean) => (app: Page, sel: string) => expect(app.locator(sel)).toHaveAttribute("aria-checked", String(v));
const fill = (text: string) => (app: Page, sel: string) => app.fill(sel, text);
const valued = (text: string) => (app: Page, sel: string) => expect(app.locator(sel)).toHaveValue(text);
const choose = (value: string) => (app: Page, sel: string) => app.selectOption(sel, value).then(() => {});

// In an order where no change disables a later control: the channel before automatic updates go off, the
// window size before full screen, the memory after automatic memory.
const ROWS: Row[] = [
  ["general", s("update_channel"), choose("beta"), /^update_channel = "beta"$/m, valued("beta")],
  ["general", s("auto_update"), flip, /^auto_update = false$/m, on(false)],
  ["general", s("language"), choose("en_us"), /^language = "en_us"$/m, valued("en_us")],
  ["launchOptions", s("launch.width"), fill("1280"), /^width = 1280$/m, valued("1280")],
  ["launchOptions", s("launch.height"), fill("720"), /^height = 720$/m, valued("720")],
  ["launchOptions", s("launch.fullscreen"), flip, /^fullscreen = true$/m, on(true)],
  ["launchOptions", s("launch.quit_app_after_launch"), flip, /^quit_app_after_launch = true$/m, on(true)],
  ["launchOptions", s("launch.skip_check_files"), flip, /^skip_check_files = true$/m, on(true)],
  ["launchOptions", s("launch.auto_memory"), flip, /^auto_memory = false$/m, on(false)],
  ["launchOptions", s("launch.max_memory"), fill("4096"), /^max_memory = 4096$/m, valued("4096")],
  ["launchOptions", s("launch.gc"), choose("Z"), /^gc = "Z"$/m, valued("Z")],
  ["launchOptions", s("launch.extra_jvm_args"), fill("-Xss4m"), /^extra_jvm_args = "-Xss4m"$/m, valued("-Xss4m")],
  ["launchOptions", s("launch.extra_mc_args"), fill("--demo"), /^extra_mc_args = "--demo"$/m, valued("--demo")],
  ["launchOptions", s("launch.extra_class_paths"), fill("/opt/a.jar"), /^extra_class_paths = "\/opt\/a\.jar"$/m, valued("/opt/a.jar")],
  ["launchOptions", s("launch.execute_before_launch"), fill("echo a"), /^execute_before_launch = "echo a"$/m, valued("echo a")],
  ["launchOptions", s("launch.wrap_command"), fill("nice"), /^wrap_command = "nice"$/m, valued("nice")],
  ["launchOptions", s("launch.execute_after_launch"), fill("echo b"), /^execute_after_launch = "echo b"$/m, valued("echo b")],
  ["launchOptions", s("launch.ignore_invalid_minecraft_certificates"), flip, /^ignore_invalid_minecraft_certificates = true$/m, on(true)],
  ["launchOptions", s("launch.ignore_patch_discrepancies"), flip, /^ignore_patch_discrepancies = true$/m, on(true)],
  ["jvm", s("prefer_mojang_java"), flip, /^prefer_mojang_java = false$/m, on(false)],
  ["appearance", s("appearance.palette_follow_system"), flip, /^palette_follow_system = false$/m, on(false)],
  ["appearance", s("appearance.background_camera_move"), flip, /^background_camera_move = false$/m, on(false)],
  ["appearance", s("appearance.background_parallax"), flip, /^background_parallax = false$/m, on(false)],
  ["audio", s("music.enabled"), flip, /^enabled = true$/m, on(true)],
  ["audio", s("music.resume_on_startup"), flip, /^resume_on_startup = false$/m, on(false)],
  ["audio", s("music.show_visualizer"), flip, /^show_visualizer = false$/m, on(false)],
  ["audio", s("music.pause_on_launch"), flip, /^pause_on_launch = true$/m, on(true)],
  ["download", s("download.max_connections"), fill("16"), /^max_connections = 16$/m, valued("16")],
  ["download", s("download.max_download_speed"), fill("2048"), /^max_download_speed = 2048$/m, valued("2048")],
  ["download", s("download.use_system_proxy"), flip, /^use_system_proxy = false$/m, on(false)],
  ["accessibility", s("accessibility.release_reminder"), flip, /^release_reminder = true$/m, on(true)],
  ["accessibility", s("accessibility.snapshot_reminder"), flip, /^snapshot_reminder = true$/m, on(true)],
  ["accessibility", s("accessibility.change_game_language"), flip, /^change_game_language = false$/m, on(false)],
  ["accessibility", s("accessibility.high_contrast_mode"), flip, /^high_contrast_mode = true$/m, on(true)],
];

// The vendor answers the release reminder switched on below.
test.use({ fakes: ["vendor"], configToml: 'language = "en_us"\n' });

// A picture of the repository's test data, as the player would pick one.
const PICTURE = resolve(dirname(fileURLToPath(import.meta.url)), "../../../lib/content/tests/data/saves/sample-map/icon.png");

test("every tab's controls are saved and shown again after a reload", async ({ app, launcher, problems }) => {
  // Every control twice, once to change it and once to read it back: more than the default minute.
  test.setTimeout(240_000);
  const open = async (tab: string) => {
    await app.click('[data-nav="settings"]');
    await app.click(`[data-tab="${tab}"]`);
    const toggle = app.locator(".setting-collapse .toggle");
    if (tab === "launchOptions" && (await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  };
  const toml = () => readFileSync(join(launcher.dataRoot, "config.toml"), "utf8");
  for (const [tab, sel, change, saved] of ROWS) {
    await open(tab);
    await change(app, sel);
    await expect.poll(toml, `${sel} in config.toml`).toMatch(saved);
  }
  // The background picture, chosen in the file dialog: the bridge has no window to show one, so the page's
  // request for it is answered here with the picture's path.
  await app.route("**/ipc", async (route) => {
    const body = route.request().postDataJSON() as { cmd?: string } | null;
    if (body?.cmd === "plugin:dialog|open") await route.fulfill({ json: { ok: PICTURE } });
    else await route.continue();
  });
  await open("appearance");
  await app.click(s("appearance.background_image"));
  await expect.poll(toml).toMatch(/^background_image = "[^"]+"$/m);
  const stored = /^background_image = "([^"]+)"$/m.exec(toml())![1];
  expect(readFileSync(join(launcher.dataRoot, stored))).toEqual(readFileSync(PICTURE));
  await expect(app.locator("[data-background-picture]")).toHaveAttribute("src", new RegExp(encodeURIComponent(stored)));
  await app.unroute("**/ipc");

  await app.reload();
  await settled(app);
  for (const [tab, sel, , , shown] of ROWS) {
    await open(tab);
    await shown(app, sel);
  }
  await open("appearance");
  await expect(app.locator(s("appearance.background_image.remove"))).toBeVisible();
  await expect(app.locator("[data-background-picture]")).toHaveCount(1);

  // Removed: gone from the file, the data folder and the window.
  await app.click(s("appearance.background_image.remove"));
  await expect.poll(toml).not.toMatch(/^background_image =/m);
  expect(existsSync(join(launcher.dataRoot, stored))).toBe(false);
  await expect(app.locator(s("appearance.background_image.remove"))).toHaveCount(0);
  await expect(app.locator("[data-background-picture]")).toHaveCount(0);

  // The advanced launch options changed above go back to their defaults, and the reset is offered no more.
  await open("launchOptions");
  await app.click(s("launch.reset"));
  for (const [field, value] of [["gc", '"G1"'], ["extra_jvm_args", '""'], ["wrap_command", '""'], ["ignore_patch_discrepancies", "false"]]) {
    await expect.poll(toml, field).toMatch(new RegExp(`^${field} = ${value}$`, "m"));
  }
  await expect(app.locator(s("launch.gc"))).toHaveValue("G1");
  await expect(app.locator(s("launch.extra_jvm_args"))).toHaveValue("");
  await expect(app.locator(s("launch.ignore_patch_discrepancies"))).toHaveAttribute("aria-checked", "false");
  await expect(app.locator(s("launch.reset"))).toHaveCount(0);
  // Outside the group nothing moved.
  expect(toml()).toMatch(/^width = 1280$/m);
  // Chromium has no asset: scheme (the launcher's window has): the picture itself cannot load here.
  const others = problems.filter((p) => !p.includes("ERR_UNKNOWN_URL_SCHEME"));
  problems.length = 0;
  expect(others).toEqual([]);
});

test("a slider dragged across its range saves where it was let go", async ({ app, launcher }) => {
  await app.click('[data-nav="settings"]');
  await app.click('[data-tab="audio"]');
  const track = app.locator(`${s("music.main_volumn_background")} [role=slider]`);
  await track.scrollIntoViewIfNeeded();
  await settled(app);
  const box = (await track.boundingBox())!;
  await app.mouse.move(box.x + 2, box.y + box.height / 2);
  await app.mouse.down();
  for (let i = 0; i <= 20; i++) await app.mouse.move(box.x + (box.width * i) / 20, box.y + box.height / 2);
  await app.mouse.move(box.x + box.width * 0.7, box.y + box.height / 2);
  await app.mouse.up();
  const shown = Number(await track.getAttribute("aria-valuenow"));
  expect(shown).toBeGreaterThan(55);
  expect(shown).toBeLessThan(85);
  await expect
    .poll(() => readFileSync(join(launcher.dataRoot, "config.toml"), "utf8"))
    .toMatch(new RegExp(`^main_volumn_background = ${shown}$`, "m"));
});

// A number the launcher cannot take never reaches the configuration: the field says which bound it broke, the
// page which setting was not saved, and every other change is saved (before, one such number failed every
// later save and a reload lost them all).
test("a number setting refuses what the launcher cannot take, and later changes are still saved", async ({ app, launcher }) => {
  const toml = () => readFileSync(join(launcher.dataRoot, "config.toml"), "utf8");
  await app.click('[data-nav="settings"]');
  await app.click('[data-tab="launchOptions"]');
  const width = app.locator(s("launch.width"));
  for (const [typed, said] of [["-5", "At least 1"], ["0", "At least 1"], ["1.5", "Whole numbers only"], ["1e20", "Whole numbers only"]]) {
    await width.fill(typed);
    await expect(app.locator(".size .error").first(), typed).toHaveText(said);
  }
  await width.blur();
  await expect(width).toHaveValue("854");
  await app.fill(s("launch.height"), "720");
  await expect.poll(toml).toMatch(/^height = 720$/m);
  await app.click('[data-tab="download"]');
  await app.fill(s("download.max_connections"), "100000");
  await expect(app.locator(".number .error")).toHaveText("At most 256");
  await app.fill(s("download.max_connections"), "0");
  await expect(app.locator(".number .error")).toHaveText("At least 1");
  await app.click(s("download.use_system_proxy"));
  await expect.poll(toml).toMatch(/^use_system_proxy = false$/m);
  expect(toml()).toMatch(/^width = 854$/m);
  expect(toml()).toMatch(/^max_connections = 100$/m);
  await expect(app.locator("[data-config-save-failed]")).toHaveCount(0);
  await app.reload();
  await settled(app);
  await app.click('[data-nav="settings"]');
  await app.click('[data-tab="launchOptions"]');
  await expect(app.locator(s("launch.height"))).toHaveValue("720");
  await expect(app.locator(s("launch.width"))).toHaveValue("854");
});

test.describe("integers past what a number holds exactly", () => {
  // A sign-in's expiry saturated at the largest unsigned 64-bit integer, and a hand-edited limit past 2^63.
  test.use({
    configToml: [
      'language = "en_us"',
      "[current_account]",
      'type = "Microsoft"',
      "[current_account.data]",
      'refresh_token = "r"',
      'minecraft_access_token = "a"',
      "expires_at = 18446744073709551615",
      "[current_account.data.profile]",
      'profile_name = "Steve"',
      'uuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5"',
      "skins = []",
      "capes = []",
      "[download]",
      "max_download_speed = 9223372036854775808",
      "",
    ].join("\n"),
  });

  test("go through a save of the settings unchanged", async ({ app, launcher }) => {
    const toml = () => readFileSync(join(launcher.dataRoot, "config.toml"), "utf8");
    await app.click('[data-nav="settings"]');
    await app.click('[data-tab="download"]');
    await expect(app.locator(s("download.max_download_speed"))).toHaveValue("9223372036854775808");
    await app.click(s("download.use_system_proxy"));
    await expect.poll(toml).toMatch(/^use_system_proxy = false$/m);
    expect(toml()).toMatch(/^expires_at = 18446744073709551615$/m);
    expect(toml()).toMatch(/^max_download_speed = 9223372036854775808$/m);
    // And once more, from what the page read back after the save.
    await app.reload();
    await settled(app);
    await app.click('[data-nav="settings"]');
    await app.click('[data-tab="download"]');
    await app.click(s("download.use_system_proxy"));
    await expect.poll(toml).toMatch(/^use_system_proxy = true$/m);
    expect(toml()).toMatch(/^expires_at = 18446744073709551615$/m);
    expect(toml()).toMatch(/^max_download_speed = 9223372036854775808$/m);
    await expect(app.locator("[data-config-save-failed]")).toHaveCount(0);
  });
});
