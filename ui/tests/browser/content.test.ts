// The content panels of the game page through the bridge: a new instance's lists are empty, not failed; an
// instance with saves, mods, resource packs and screenshots lists them; and pictures of every panel in three
// languages and two palettes, kept in build/screens/content/ to look at.

import { cpSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const HERE = dirname(fileURLToPath(import.meta.url));
const REPO = resolve(HERE, "../../..");
const SCREENS = join(REPO, "build/screens/content");
const DATA = join(REPO, "lib/content/tests/data");

async function makeInstance(launcher: Launcher, id: string): Promise<string> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: {
      name: id,
      runtime: { minecraft: "1.20.1", mod_loader_type: "Fabric", mod_loader_version: "0.15.0" },
      launch_config: { enable_instance_specific_settings: false },
    },
    id,
  });
  return join(launcher.dataRoot, "instances", id);
}

// Two mods, the sample save, a resource pack folder and two screenshots.
function fill(dir: string, screenshots = true): void {
  mkdirSync(join(dir, "mods"), { recursive: true });
  cpSync(join(DATA, "mods/jars/xmcl/fabric-sample.jar"), join(dir, "mods/fabric-sample.jar"));
  cpSync(join(DATA, "mods/jars/xmcl/sample-mod.jar"), join(dir, "mods/sample-mod.jar.disabled"));
  cpSync(join(DATA, "saves/sample-map"), join(dir, "saves/sample-map"), { recursive: true });
  const pack = join(dir, "resourcepacks/Soft Light");
  mkdirSync(pack, { recursive: true });
  writeFileSync(
    join(pack, "pack.mcmeta"),
    JSON.stringify({ pack: { description: "§6Warmer torches and softer shadows", min_format: [15], max_format: [34] } }),
  );
  if (!screenshots) return;
  mkdirSync(join(dir, "screenshots"), { recursive: true });
  cpSync(join(DATA, "saves/sample-map/icon.png"), join(dir, "screenshots/2024-05-01_12.00.00.png"));
  cpSync(join(DATA, "saves/sample-map/icon.png"), join(dir, "screenshots/2024-05-02_18.30.00.png"));
}

const openPanel = async (app: import("@playwright/test").Page, kind: string) => {
  await app.locator(`[data-tile=${kind}]`).click();
  await expect(app.locator(".panel-sheet")).toBeVisible();
};
const closePanel = async (app: import("@playwright/test").Page) => {
  await app.keyboard.press("Escape");
  await expect(app.locator(".panel-sheet")).toHaveCount(0);
};

test("a new instance's panels say they are empty; an instance's mods, saves and packs are listed", async ({ app, launcher, problems }) => {
  test.setTimeout(120_000);
  await makeInstance(launcher, "Fresh");
  await app.reload();
  for (const kind of ["saves", "resourcepacks"]) {
    await openPanel(app, kind);
    await expect(app.locator(".panel-sheet [data-empty]")).toBeVisible();
    await closePanel(app);
  }

  fill(await makeInstance(launcher, "Full"));
  await app.reload();
  await app.locator("[data-instance=Full] .card-main").first().click();
  await openPanel(app, "mods");
  await expect(app.locator("[data-mod]")).toHaveCount(2);
  await expect(app.locator("[data-mod].disabled")).toHaveCount(1);
  await closePanel(app);
  await openPanel(app, "saves");
  await expect(app.locator("[data-save]")).toHaveCount(1);
  // Each button of a save says which save it acts on.
  const level = await app.locator("[data-save] .name").innerText();
  const names = await app.locator("[data-save] .actions button").evaluateAll((all) => all.map((b) => b.getAttribute("aria-label")));
  expect(names).toEqual([`Open the folder of ${level}`, `Delete the save ${level}`, `Play ${level}`]);
  await closePanel(app);
  await openPanel(app, "resourcepacks");
  await expect(app.locator("[data-pack-format]")).toContainText("15-34");
  await closePanel(app);
  await openPanel(app, "screenshots");
  await expect(app.locator("[data-prev]")).toBeDisabled();
  await app.keyboard.press("ArrowRight");
  await expect(app.locator("[data-next]")).toBeDisabled();
  await closePanel(app);
  // Chromium has no asset: scheme (the launcher's window has): the pictures themselves cannot load here.
  const others = problems.filter((p) => !p.includes("ERR_UNKNOWN_URL_SCHEME"));
  problems.length = 0;
  expect(others).toEqual([]);
});

// A long list draws only the entries in sight: Tab still walks it entry by entry, past the last entry drawn
// when the panel opened, and Shift+Tab back again, each focused button in sight with its place in the list and
// a name for a screen reader that says which mod it acts on.
test("Tab walks the mods panel of many jars entry by entry", async ({ app, launcher }) => {
  test.setTimeout(120_000);
  const MODS = 60;
  const dir = await makeInstance(launcher, "Many");
  mkdirSync(join(dir, "mods"), { recursive: true });
  for (let n = 0; n < MODS; n++) {
    cpSync(join(DATA, "mods/jars/xmcl/fabric-sample.jar"), join(dir, `mods/mod-${String(n).padStart(2, "0")}.jar`));
  }
  await app.reload();
  await app.locator("[data-instance=Many] .card-main").first().click();
  await openPanel(app, "mods");
  const drawnAtFirst = await app.locator("[data-mod]").count();
  expect(drawnAtFirst).toBeLessThan(MODS);

  await app.locator("[data-mod][aria-posinset='1'] .actions button").first().focus();
  // Where the focus is: its entry, the entry's and the button's place on screen, and what a screen reader reads.
  const focused = () =>
    app.evaluate(() => {
      const button = document.activeElement ?? document.body;
      const entry = button.closest("[data-mod]");
      const body = button.closest(".panel-body")?.getBoundingClientRect();
      const box = button.getBoundingClientRect();
      // The entry's own name read back as "{name}": a button must say which mod it acts on.
      const modName = entry?.querySelector(".name")?.textContent ?? "";
      return {
        position: entry ? Number(entry.getAttribute("aria-posinset")) : null,
        size: entry ? Number(entry.getAttribute("aria-setsize")) : null,
        name: modName ? (button.getAttribute("aria-label") ?? "").split(modName).join("{name}") : null,
        inSight: body !== undefined && box.top >= body.top && box.bottom <= body.bottom,
      };
    });
  // Every button of the entries walked, in the order Tab meets them.
  const last = drawnAtFirst + 10;
  const stops: { position: number; name: string }[] = [];
  for (let position = 1; position <= last; position++) {
    for (const name of ["Show {name} in the file manager", "Delete {name}"]) stops.push({ position, name });
  }
  for (const [i, stop] of stops.entries()) {
    if (i > 0) await app.keyboard.press("Tab");
    await expect.poll(focused).toEqual({ ...stop, size: MODS, inSight: true });
  }
  // And back: the entries left behind are drawn again as the focus comes up to them.
  for (const stop of stops.reverse().slice(1)) {
    await app.keyboard.press("Shift+Tab");
    await expect.poll(focused).toEqual({ ...stop, size: MODS, inSight: true });
  }
});

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    test.describe(`${language} ${palette}`, () => {
      test.use({
        viewport: { width: 840, height: 532 },
        configToml: lookToml(language, palette),
      });
      test("pictures of the content panels", async ({ app, launcher }) => {
        test.setTimeout(120_000);
        // Without pictures: Chromium cannot show the asset: scheme they come through.
        fill(await makeInstance(launcher, "Full"), false);
        await app.reload();
        for (const kind of ["saves", "mods", "resourcepacks"]) {
          await openPanel(app, kind);
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/${kind}-${language}-${palette}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
          if (kind === "saves") {
            await app.locator("[data-delete-save]").click();
            await expect(app.locator("[data-confirm]")).toBeVisible();
            await settled(app);
            await app.screenshot({ path: `${SCREENS}/deleteSave-${language}-${palette}.png` });
            await expectNoCutText(app);
            await app.locator("[data-cancel]").click();
            await expect(app.locator("[data-confirm]")).toHaveCount(0);
          }
          await closePanel(app);
        }
      });
    });
  }
}
