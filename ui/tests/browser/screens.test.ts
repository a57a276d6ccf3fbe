// What the player sees, language by language and palette by palette, at the window's smallest size: no text
// cut off by its box, no message key in place of a message. The pictures stay in test-results/ to look at.

import { LANGUAGES } from "../../src/i18n";
import type { LanguageCode, PaletteName } from "../../src/types";
import { cutText, expect, expectNoCutText, expectNoRawKeys, lookToml, rawKeys, settled, test } from "./fixture";

test("the checks find a label its box cuts, text past a clipping parent, and a message key", async ({ page }) => {
  await page.setContent(`
    <button style="width: 80px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis" data-a>Rechercher ou lancer</button>
    <div style="width: 60px; overflow: hidden"><span style="white-space: nowrap" data-b>Einstellungen speichern</span></div>
    <div style="width: 60px; overflow: auto"><span style="white-space: nowrap">scrolls, so it is there</span></div>
    <span style="display: block; overflow: hidden; font-size: 20px; line-height: 12px">in its line, taller glyphs</span>
    <div style="width: 120px; height: 16px; line-height: 16px; overflow: hidden"><span data-c>a second line falls out of the box</span></div>
    <p>Whole text</p><p title="app.search">settings.tabs.general</p><p>Minecraft 1.20.4</p><p>Fabric</p>`);
  expect((await cutText(page)).map((o) => o.text)).toEqual([
    "Rechercher ou lancer",
    "Einstellungen speichern",
    "a second line falls out of the box",
  ]);
  expect((await rawKeys(page)).map((o) => o.text)).toEqual(["settings.tabs.general", "app.search"]);
});

test("the search field's label is whole in every language at 840 by 532", async ({ app }) => {
  expect(app.viewportSize()).toEqual({ width: 840, height: 532 });
  await app.click("[data-nav=settings]");
  for (const { code } of LANGUAGES) {
    await app.selectOption("[data-setting=language]", code);
    await expect(app.locator("html")).toHaveAttribute("lang", code.replace("_", "-"));
    const label = app.locator("[data-search] .placeholder");
    await expect(label, code).not.toBeEmpty();
    await expectNoCutText(app.locator(".titlebar"));
    await expectNoRawKeys(app);
  }
});

test("rows are as tall in Chinese, Japanese and Korean as in English", async ({ app }) => {
  await app.click("[data-nav=settings]");
  const heights = async (code: LanguageCode) => {
    await app.selectOption("[data-setting=language]", code);
    await expect(app.locator("html")).toHaveAttribute("lang", code.replace("_", "-"));
    return app.locator(".settings-tabs button[data-tab]").evaluateAll((tabs) => tabs.map((t) => t.getBoundingClientRect().height));
  };
  const english = await heights("en_us");
  for (const code of ["zh_cn", "zh_tw", "ja_jp", "ko_kr"] as const) expect(await heights(code), code).toEqual(english);
});

const SHOTS: [LanguageCode, PaletteName][] = [
  ["en_us", "Latte"],
  ["en_us", "Mocha"],
  ["de_de", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Latte"],
  ["zh_cn", "Mocha"],
];

for (const [language, palette] of SHOTS) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      configToml: lookToml(language, palette),
    });

    test("the game page and the settings show every text whole", async ({ app, launcher }, testInfo) => {
      await launcher.call("plugin:instance|cmd_create_instance", {
        config: { name: "Survival 1.20.4", runtime: { minecraft: "1.20.4", mod_loader_type: "Fabric" }, launch_config: { enable_instance_specific_settings: false } },
      });
      await app.reload();
      await expect(app.locator("body")).toHaveClass(`theme-${palette}`);
      for (const [name, open] of [
        ["game", async () => {}],
        ["settings-general", () => app.click("[data-nav=settings]")],
        ["settings-appearance", () => app.click("[data-tab=appearance]")],
        ["settings-accessibility", () => app.click("[data-tab=accessibility]")],
      ] as const) {
        await open();
        await settled(app);
        await app.screenshot({ path: testInfo.outputPath(`${name}.png`) });
        await expectNoCutText(app);
        await expectNoRawKeys(app);
      }
    });
  });
}
