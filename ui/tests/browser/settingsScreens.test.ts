// Pictures of every settings tab and every setup step, kept in build/screens/settings/ to look at, and the
// checks that no text is cut and no message key shows, in four languages at the smallest window.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode } from "../../src/types";
import { expectNoCutText, expectNoRawKeys, lookToml, settled, test } from "./fixture";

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
  `${lookToml(language, palette)}[accessibility]\nhigh_contrast_mode = ${hc}\n`;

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

// Number fields holding what they refused, with the bound each broke, in every language (light and dark for
// three of them): no text cut at the smallest window.
const REFUSED: [string, string, string][] = [
  ["launchOptions", "launch.width", "-5"],
  ["launchOptions", "launch.height", "1.5"],
  ["launchOptions", "launch.max_memory", "99999999999999999999"],
  ["download", "download.max_connections", "100000"],
  ["download", "download.max_download_speed", "-1"],
];
for (const [language, palettes] of [
  ["en_us", ["Latte", "Mocha"]],
  ["de_de", ["Latte", "Mocha"]],
  ["zh_cn", ["Latte", "Mocha"]],
  ...(["zh_tw", "ja_jp", "ko_kr", "fr_fr", "es_es", "pt_br", "ru_ru", "tr_tr", "pl_pl"] as const).map((l) => [l, ["Mocha"]] as const),
] as const) {
  for (const palette of palettes) {
    const name = `${language}-${palette}-840x532`;
    test.describe(name, () => {
      test.use({ configToml: config(language, palette, false) });
      test("number fields with refused values", async ({ app }) => {
        await app.click('[data-nav="settings"]');
        for (const tab of ["launchOptions", "download"]) {
          await app.click(`[data-tab="${tab}"]`);
          for (const [, setting, typed] of REFUSED.filter(([t]) => t === tab)) {
            if (setting === "launch.max_memory") await app.click('[data-setting="launch.auto_memory"]');
            await app.fill(`[data-setting="${setting}"]`, typed);
          }
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/refused-${tab}-${name}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
        }
      });
    });
  }
}
