// The modpacks panel through the bridge: the footer's button opens it on the Modrinth tab, the arrow keys move
// to CurseForge, and each tab lists what the loopback repository finds. Pictures go to build/screens/content/.

import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const HERE = dirname(fileURLToPath(import.meta.url));
const SCREENS = join(resolve(HERE, "../../.."), "build/screens/content");

async function withInstance(launcher: Launcher, app: Page): Promise<void> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: { name: "Packs", runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
    id: "Packs",
  });
  await app.reload();
  await expect(app.locator("main[data-page=game]")).toBeVisible();
}

// The tab panels in the order of the tabs: Modrinth, then CurseForge.
const panel = (app: Page, name: string) => app.locator("[data-packs] [role=tabpanel]").nth(name === "modrinth" ? 0 : 1);

test.describe("modpacks panel", () => {
  test.use({ fakes: ["repositories", "vendor"] });

  test("opens from the footer with a tab per repository", async ({ app, launcher }) => {
    test.setTimeout(240_000);
    await withInstance(launcher, app);
    await app.locator("[data-footer-packs]").click();
    await expect(app.locator("[data-packs] [data-tab=modrinth]")).toHaveAttribute("aria-selected", "true");
    await expect(panel(app, "modrinth").locator("[data-project]").first()).toBeVisible({ timeout: 30_000 });
    await expect(panel(app, "curseforge")).toBeHidden();

    await app.locator("[data-packs] [data-tab=modrinth]").focus();
    await app.keyboard.press("ArrowRight");
    await expect(app.locator("[data-packs] [data-tab=curseforge]")).toBeFocused();
    await expect(app.locator("[data-packs] [data-tab=curseforge]")).toHaveAttribute("aria-selected", "true");
    await expect(panel(app, "curseforge").locator("[data-project]").first()).toBeVisible({ timeout: 30_000 });
    await expect(panel(app, "modrinth")).toBeHidden();
  });
});

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    for (const [width, height] of [
      [840, 532],
      [1600, 1000],
    ]) {
      test.describe(`${language} ${palette} ${width}x${height}`, () => {
        test.use({
          fakes: ["repositories", "vendor"],
          viewport: { width, height },
          configToml: lookToml(language, palette),
        });
        test("pictures of the modpacks panel", async ({ app, launcher }) => {
          test.setTimeout(240_000);
          await withInstance(launcher, app);
          await app.locator("[data-footer-packs]").click();
          const first = panel(app, "modrinth").locator("[data-project]").first();
          await expect(first).toBeVisible({ timeout: 30_000 });
          // The pictures in sight have arrived (those further down load when scrolled to).
          await expect.poll(() => first.locator("img").evaluateAll((imgs) => imgs.every((i) => (i as HTMLImageElement).complete)), { timeout: 30_000 }).toBe(true);
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/packs-${language}-${palette}-${width}x${height}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
        });
      });
    }
  }
}
