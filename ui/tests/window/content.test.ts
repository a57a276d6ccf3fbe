// The content views in the real window, in two languages and a light and a dark palette, all in one start of
// the window: the saves panel with the map of a world the launcher's renderer draws, the mods list, a Modrinth
// project's details from the loopback repositories, and the command palette. Every text whole and no message
// key shown.

import { cpSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { Key } from "selenium-webdriver";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, type LauncherWindow, pictureAndCheck, setLook, test } from "./fixture";

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const CONTENT = join(REPO, "lib/content/tests/data");
// A level.dat made by the game (spawn at x -32, z 0) and a region file around it: the world-map library's own
// test data.
const LEVEL = join(REPO, "lib/worldmap/tests/data/level/querz-1.18.1/level.dat");
const REGION = join(REPO, "lib/worldmap/tests/data/region/prismarine-1.21.1/r.0.0.mca");

// The scene's camera stands still: a moving one redraws every frame in software and slows the whole desktop down.
test.use({
  fakes: ["vendor", "repositories"],
  configToml: 'language = "en_us"\n[appearance]\npalette_follow_system = false\nbackground_camera_move = false\n',
});

// Escape until the panel is gone: the map or the project details close first, then the panel.
const closePanel = (window: LauncherWindow) =>
  window.until("the panel closed", async () => {
    if ((await window.driver.findElements({ css: ".panel-sheet" })).length === 0) return true;
    await window.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    return false;
  });

test("the saves panel with its map, the mods, a Modrinth project and the command palette", async ({ window, launcher }) => {
  // Four looks of four views each; the first map is drawn tile by tile.
  test.setTimeout(900_000);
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
  const save = join(dir, "saves", "Lantern Valley");
  mkdirSync(join(save, "region"), { recursive: true });
  cpSync(LEVEL, join(save, "level.dat"));
  cpSync(REGION, join(save, "region/r.0.0.mca"));
  cpSync(join(CONTENT, "saves/sample-map/icon.png"), join(save, "icon.png"));
  await window.driver.navigate().refresh();
  await window.find("[data-instance=Lanterns]");

  const found: Record<string, unknown> = {};
  for (const language of ["en_us", "zh_cn"] as LanguageCode[]) {
    for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
      await setLook(window, { language, palette });
      const name = `${language}-${palette}`;

      await window.click("[data-tile=saves]");
      await window.click("[data-save] .pick");
      await window.until("a map tile drawn", async () => {
        const plane = await window.driver.findElements({ css: "[data-world-map] .plane" });
        return plane.length > 0 && Number((await plane[0].getAttribute("data-tiles-drawn")) ?? 0) > 0;
      }, 120_000);
      // Every tile of the view drawn: on a busy machine that takes a while.
      await window.until("the map drawn", async () => (await window.driver.findElements({ css: "[data-map-progress], [data-map-loading]" })).length === 0, 120_000);
      await pictureAndCheck(window, found, `saves-map-${name}`);
      await closePanel(window);

      await window.click("[data-tile=mods]");
      await window.find("[data-mod]");
      await pictureAndCheck(window, found, `mods-${name}`);
      await window.click("[data-tab=modrinth]");
      await window.click("[data-search=modrinth-mod] [data-project]");
      await window.find("[data-description]");
      await pictureAndCheck(window, found, `modrinth-details-${name}`);
      await closePanel(window);

      await window.click("[data-search]");
      await window.find("[data-command-palette] [data-palette-entry]");
      await pictureAndCheck(window, found, `command-palette-${name}`);
      await window.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
      await window.until("the palette closed", async () => (await window.driver.findElements({ css: "[data-command-palette]" })).length === 0);
    }
  }
  expect(found, "text cut off by its box, or message keys shown as text, by view").toEqual({});
});
