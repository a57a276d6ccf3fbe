// The multiplayer dialog's views, pictured; without the rooms extension the manager stands at "waiting".

import { expect, expectNoCutText, expectNoRawKeys, test } from "./fixture";

const SCREENS = "../build/screens/views";

for (const [language, palette] of [
  ["en_us", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Latte"],
  ["zh_cn", "Mocha"],
] as const) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      configToml: `language = "${language}"\n[appearance]\npalette_follow_system = false\npalette = "${palette}"\n`,
      allowPageErrors: true,
    });

    test("pictures of the multiplayer description and manager", async ({ app }) => {
      const open = (view: string) =>
        app.evaluate((component) => {
          const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, { open(n: string, f: unknown): void; close(n: string): void }> } } } } };
          const dialogs = host.__vue_app__.config.globalProperties.$pinia._s.get("dialog")!;
          dialogs.close("multiplayerExtension");
          dialogs.open("multiplayerExtension", { currentComponent: component });
        }, view);
      await open("downloadDescription");
      await expect(app.locator("[data-test=mp-start-download]")).toBeVisible();
      await expectNoCutText(app.getByRole("dialog"));
      await expectNoRawKeys(app);
      await app.screenshot({ path: `${SCREENS}/multiplayer-description-${language}-${palette}.png` });
      await open("manager");
      await expect(app.locator("[data-test=mp-create]")).toBeVisible();
      await expectNoCutText(app.getByRole("dialog"));
      await app.screenshot({ path: `${SCREENS}/multiplayer-manager-${language}-${palette}.png` });
      await app.click("[data-test=mp-join]");
      await app.fill("[data-test=mp-code]", "U/0000-0000-0000-0000");
      await expect(app.locator("[data-test=mp-join-submit]")).toBeEnabled();
      await app.fill("[data-test=mp-code]", "U/0000-0000-0000-000O");
      await expect(app.locator("[data-test=mp-join-submit]")).toBeDisabled();
      await expectNoCutText(app.getByRole("dialog"));
      await app.screenshot({ path: `${SCREENS}/multiplayer-join-${language}-${palette}.png` });
    });
  });
}
