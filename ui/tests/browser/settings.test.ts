// The settings page through the launcher: every control changed is in config.toml and shows again after a
// reload; a slider dragged across its range ends with its last value saved.

import { readFileSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import { expect, settled, test } from "./fixture";

const s = (name: string) => `[data-setting="${name}"]`;
type Row = [tab: string, selector: string, change: (app: Page, sel: string) => Promise<void>, toml: RegExp, shown: (app: Page, sel: string) => Promise<void>];

const flip = (app: Page, sel: string) => app.click(sel);
const on = (v: boolean) => (app: Page, sel: string) => expect(app.locator(sel)).toHaveAttribute("aria-checked", String(v));
const fill = (text: string) => (app: Page, sel: string) => app.fill(sel, text);
const valued = (text: string) => (app: Page, sel: string) => expect(app.locator(sel)).toHaveValue(text);
const choose = (value: string) => (app: Page, sel: string) => app.selectOption(sel, value).then(() => {});

const ROWS: Row[] = [
  ["general", s("auto_update"), flip, /^auto_update = false$/m, on(false)],
  ["general", s("language"), choose("en_us"), /^language = "en_us"$/m, valued("en_us")],
  ["launchOptions", s("launch.width"), fill("1280"), /^width = 1280$/m, valued("1280")],
  ["launchOptions", s("launch.fullscreen"), flip, /^fullscreen = true$/m, on(true)],
  ["launchOptions", s("launch.extra_jvm_args"), fill("-Xss4m"), /^extra_jvm_args = "-Xss4m"$/m, valued("-Xss4m")],
  ["launchOptions", s("launch.gc"), choose("Z"), /^gc = "Z"$/m, valued("Z")],
  ["jvm", s("prefer_mojang_java"), flip, /^prefer_mojang_java = false$/m, on(false)],
  ["appearance", s("appearance.background_parallax"), flip, /^background_parallax = false$/m, on(false)],
  ["audio", s("music.pause_on_launch"), flip, /^pause_on_launch = true$/m, on(true)],
  ["download", s("download.max_connections"), fill("16"), /^max_connections = 16$/m, valued("16")],
  ["download", s("download.use_system_proxy"), flip, /^use_system_proxy = false$/m, on(false)],
  ["accessibility", s("accessibility.snapshot_reminder"), flip, /^snapshot_reminder = true$/m, on(true)],
];

// The vendor answers the release reminder switched on below.
test.use({ fakes: ["vendor"], configToml: 'language = "en_us"\n' });

test("every tab's controls are saved and shown again after a reload", async ({ app, launcher }) => {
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
  await app.reload();
  await settled(app);
  for (const [tab, sel, , , shown] of ROWS) {
    await open(tab);
    await shown(app, sel);
  }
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
