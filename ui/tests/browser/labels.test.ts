// Every language's labels fit their controls at the smallest window: the title bar, the game page's footer,
// the settings tabs, every setup step, and the dialogs a first start meets (the update offer, adding an
// account, a new instance). Texts too long for a control are shortened in that language's set, never drawn
// smaller.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import { LANGUAGES } from "../../src/i18n";
import { cutText, expect, rawKeys, settled, spilledLabels, test } from "./fixture";

// Some twenty views in each language, on a machine that may be busy: several minutes.
test.describe.configure({ timeout: 360_000 });

const SCREENS = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/screens/texts");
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
      configToml: `language = "${code}"\nupdate_channel = "beta"\n[appearance]\npalette_follow_system = false\npalette = "${palette}"\n`,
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
