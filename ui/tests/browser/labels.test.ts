// Every language's labels fit their controls at the smallest window: the title bar, the game page's footer,
// the settings tabs, every setup step, and the dialogs a first start meets (the update offer, adding an
// account, a new instance); then the content panels with a repository search and a project, the command
// palette, the music player, the multiplayer dialog and the accounts page. Texts too long for a control are
// shortened in that language's set, never drawn smaller.

import { cpSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import { LANGUAGES } from "../../src/i18n";
import { cutText, expect, type Launcher, lookToml, rawKeys, settled, spilledLabels, test } from "./fixture";

// Some twenty views in each language, on a machine that may be busy: several minutes.
test.describe.configure({ timeout: 360_000 });

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const SCREENS = join(REPO, "build/screens/texts");
const CONTENT = join(REPO, "lib/content/tests/data");
// Pictures to look at, in three languages across the two base palettes.
const PICTURED: Partial<Record<string, string>> = { en_us: "Latte", de_de: "Mocha", zh_cn: "Latte" };

const TABS = ["general", "launchOptions", "jvm", "appearance", "audio", "download", "accessibility", "about"];

async function fits(app: Page, view: string): Promise<void> {
  await settled(app);
  const language = await app.evaluate(() => document.documentElement.lang);
  const code = language.replace("-", "_").toLowerCase();
  if (PICTURED[code]) {
    await app.screenshot({ path: `${SCREENS}/${view.replace(/[^a-z0-9]+/gi, "-")}-${code}-${PICTURED[code]}.png` });
  }
  // Soft checks: one run names every view of the language that needs a shorter text.
  expect.soft(await cutText(app), `${view}: text cut off by its box`).toEqual([]);
  expect.soft(await spilledLabels(app), `${view}: labels running out of their controls`).toEqual([]);
  expect.soft(await rawKeys(app), `${view}: message keys shown as text`).toEqual([]);
}

test.use({ fakes: ["vendor", "update"] });

for (const { code } of LANGUAGES) {
  test.describe(code, () => {
    const palette = PICTURED[code] ?? "Mocha";
    test.use({
      configToml: `update_channel = "beta"\n${lookToml(code, palette)}`,
    });

    test("labels fit their controls", async ({ app }) => {
      // The update service offers a version at start.
      const dialog = app.getByRole("dialog");
      await expect(dialog.locator("[data-update-now]")).toBeVisible();
      await fits(app, "update offer");
      await dialog.locator("[data-update-now]").click();
      await expect(dialog.locator("[data-update-recheck]")).toBeVisible();
      await fits(app, "update error");
      await app.keyboard.press("Escape");
      await expect(dialog).toHaveCount(0);

      await fits(app, "game page");
      await app.click("[data-new-instance]");
      await fits(app, "new instance");
      await app.keyboard.press("Escape");
      await app.locator('[data-test="footer-not-logged-in"]').click();
      for (const tab of ["microsoft", "yggdrasil", "offline"]) {
        await app.click(`[data-test="account-tab-${tab}"]`);
        await fits(app, `add account: ${tab}`);
      }
      await app.keyboard.press("Escape");

      await app.click('[data-nav="settings"]');
      for (const tab of TABS) {
        await app.click(`[data-tab="${tab}"]`);
        if (tab === "launchOptions") await app.click(".setting-collapse .toggle");
        await fits(app, `settings: ${tab}`);
      }
      await app.click('[data-tab="general"]');
      await app.click("[data-open-setup]");
      for (let step = 1; step <= 6; step++) {
        await fits(app, `setup step ${step}`);
        if (step < 6) await app.click("[data-setup-next]");
      }
    });
  });
}

// An instance with two mods (one disabled), a save and a resource pack, and an offline account.
async function filledInstance(launcher: Launcher): Promise<void> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: {
      name: "Lanterns",
      runtime: { minecraft: "1.20.1", mod_loader_type: "Fabric", mod_loader_version: "0.15.0" },
      launch_config: { enable_instance_specific_settings: false },
    },
    id: "Lanterns",
  });
  const dir = join(launcher.dataRoot, "instances", "Lanterns");
  mkdirSync(join(dir, "mods"), { recursive: true });
  cpSync(join(CONTENT, "mods/jars/xmcl/fabric-sample.jar"), join(dir, "mods/fabric-sample.jar"));
  cpSync(join(CONTENT, "mods/jars/xmcl/sample-mod.jar"), join(dir, "mods/sample-mod.jar.disabled"));
  cpSync(join(CONTENT, "saves/sample-map"), join(dir, "saves/sample-map"), { recursive: true });
  const pack = join(dir, "resourcepacks/Soft Light");
  mkdirSync(pack, { recursive: true });
  writeFileSync(join(pack, "pack.mcmeta"), JSON.stringify({ pack: { description: "Softer shadows", pack_format: 15 } }));
  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Notch", uuid: "069a79f4-44e9-4726-a5be-fca90e38aaf5" });
}

// The page's stores, reached through the application the page mounted.
async function store(app: Page, name: string, method: string, ...args: unknown[]): Promise<void> {
  await app.evaluate(
    ([s, m, a]) => {
      const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, (...x: unknown[]) => unknown>> } } } } };
      return host.__vue_app__.config.globalProperties.$pinia._s.get(s)![m](...a);
    },
    [name, method, args] as const,
  );
}

for (const { code } of LANGUAGES) {
  test.describe(`${code}: content, accounts, rooms, music and the palette`, () => {
    const palette = PICTURED[code] ?? "Mocha";
    test.use({
      fakes: ["vendor", "repositories"],
      allowPageErrors: true,
      configToml: `${lookToml(code, palette)}[music]\nenabled = true\nresume_on_startup = false\n`,
    });

    test("labels fit their controls", async ({ app, launcher }) => {
      await filledInstance(launcher);
      await app.reload();
      const sheet = app.locator(".panel-sheet");
      for (const kind of ["saves", "mods", "resourcepacks"]) {
        await app.click(`[data-tile=${kind}]`);
        await expect(sheet).toBeVisible();
        await fits(app, `content: ${kind}`);
        if (kind === "saves") {
          await app.click("[data-delete-save]");
          await expect(app.locator("[data-confirm]")).toBeVisible();
          await fits(app, "content: delete a save");
          await app.click("[data-cancel]");
          await app.locator("[data-save] .pick").first().click();
          await expect(app.locator("[data-world-map]")).toBeVisible();
          await fits(app, "content: world map");
        }
        if (kind === "mods") {
          await app.click("[data-tab=modrinth]");
          await expect(app.locator("[data-search=modrinth-mod] [data-project]").first()).toBeVisible();
          await fits(app, "content: repository search");
          await app.locator("[data-search=modrinth-mod] [data-project]").first().click();
          await expect(app.locator("[data-description]")).toBeVisible();
          await fits(app, "content: project");
          await app.keyboard.press("Escape");
          await expect(app.locator("[data-description]")).toHaveCount(0);
        }
        await app.keyboard.press("Escape");
        await expect(sheet).toHaveCount(0);
      }

      await app.keyboard.press("Control+/");
      await expect(app.locator("[data-command-palette]")).toBeVisible();
      await fits(app, "command palette");
      await app.keyboard.press("Escape");

      await app.click("[data-nav=music]");
      await expect(app.locator("[data-music-panel]")).toBeVisible();
      await fits(app, "music player");
      await app.keyboard.press("Escape");
      await expect(app.locator("[data-music-panel]")).toHaveCount(0);

      for (const view of ["downloadDescription", "manager"]) {
        await store(app, "dialog", "close", "multiplayerExtension");
        await store(app, "dialog", "open", "multiplayerExtension", { currentComponent: view });
        await expect(app.getByRole("dialog")).toBeVisible();
        await fits(app, `multiplayer: ${view}`);
      }
      await app.click("[data-test=mp-join]");
      await fits(app, "multiplayer: enter a code");
      await store(app, "dialog", "close", "multiplayerExtension");

      await store(app, "navigation", "navigate", "accounts");
      await expect(app.locator("main[data-page=accounts]")).toBeVisible();
      await fits(app, "accounts page");
    });
  });
}
