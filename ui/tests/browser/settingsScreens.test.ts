// Pictures of every settings tab and every setup step, kept in build/screens/settings/ to look at, and the
// checks that no text is cut and no message key shows, in four languages at the smallest window.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode } from "../../src/types";
import { expectNoCutText, expectNoRawKeys, settled, test } from "./fixture";

// Fourteen views a test: more than the default minute.
test.describe.configure({ timeout: 240_000 });

const SCREENS = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/screens/settings");
const TABS = ["general", "launchOptions", "jvm", "appearance", "audio", "download", "accessibility", "about"];

async function everyView(app: Page, shot: (view: string) => Promise<void>): Promise<void> {
  await app.locator('[data-title-button="settings"], [data-nav="settings"]').first().click();
  for (const tab of TABS) {
    await app.click(`[data-tab="${tab}"]`);
    // The advanced launch options open, so the picture and the checks see them.
    if (tab === "launchOptions") await app.click(".setting-collapse .toggle");
    await settled(app);
    await shot(`tab-${tab}`);
  }
  await app.click('[data-tab="general"]');
  await app.click("[data-open-setup]");
  for (let step = 1; step <= 6; step++) {
    await settled(app);
    await shot(`step-${step}-${await app.locator("[data-setup-step]").getAttribute("data-setup-step")}`);
    if (step < 6) await app.click("[data-setup-next]");
  }
}

const config = (language: LanguageCode, palette: string, hc: boolean) =>
  `language = "${language}"\n[appearance]\npalette_follow_system = false\npalette = "${palette}"\n[accessibility]\nhigh_contrast_mode = ${hc}\n`;

for (const language of ["en_us", "zh_cn"] as LanguageCode[]) {
  for (const [palette, hc] of [["Latte", false], ["Mocha", true]] as const) {
    for (const size of [{ width: 840, height: 532 }, { width: 1600, height: 1000 }]) {
      const name = `${language}-${palette}${hc ? "-hc" : ""}-${size.width}x${size.height}`;
      test.describe(name, () => {
        test.use({ viewport: size, configToml: config(language, palette, hc) });
        test("every settings tab and setup step", async ({ app }) => {
          await everyView(app, async (view) => {
            await app.screenshot({ path: `${SCREENS}/${view}-${name}.png` });
            if (size.width === 840) {
              await expectNoCutText(app);
              await expectNoRawKeys(app);
            }
          });
        });
      });
    }
  }
}

for (const language of ["de_de", "fr_fr"] as LanguageCode[]) {
  test.describe(`${language} at the smallest window`, () => {
    test.use({ configToml: config(language, "Mocha", false) });
    test("every settings tab and setup step keeps its texts whole", async ({ app }) => {
      await everyView(app, async (view) => {
        await app.screenshot({ path: `${SCREENS}/${view}-${language}-Mocha-840x532.png` });
        await expectNoCutText(app);
        await expectNoRawKeys(app);
      });
    });
  });
}
