// Pictures of the game page with six instances and of the instance settings, in three languages, two
// palettes and the smallest and a large window, kept in build/screens/instances/ to look at; every text whole
// and no message key shown.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expectNoCutText, expectNoRawKeys, lookToml, settled, test } from "./fixture";
import { createSix } from "./sixInstances";

const SCREENS = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/screens/instances");

const SIZES = [
  { width: 840, height: 532 },
  { width: 1600, height: 1000 },
];

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    for (const size of SIZES) {
      test.describe(`${language} ${palette} ${size.width}x${size.height}`, () => {
        test.use({
          viewport: size,
          configToml: lookToml(language, palette),
        });
        test("the game page and the instance settings", async ({ app, launcher }) => {
          await createSix(launcher);
          // The footer as a player with an account sees it: the avatar and the account's drop-down.
          await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
          const steve = (await launcher.call("plugin:account|cmd_list_accounts")).offline[0];
          const config = await launcher.call("plugin:config|cmd_load_config_file");
          await launcher.call("plugin:config|cmd_save_config", { config: { ...config, current_account: { type: "Offline", data: steve } } });
          await app.reload();
          await app.locator("[data-instance=Alpha] [data-star]").first().click();
          await app.locator("[data-instance=Delta] .card-main").first().click();
          // The click scrolled the list to the card; the picture shows the list from its top.
          await app.locator("[data-instances-list]").evaluate((list) => list.scrollTo({ top: 0 }));
          await settled(app);
          const name = `${language}-${palette}-${size.width}x${size.height}`;
          await app.screenshot({ path: `${SCREENS}/game-${name}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);

          await app.click("[data-open-instance-settings]");
          await app.click("[data-enable-instance-settings]");
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/settings-${name}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
        });
      });
    }
  }
}
