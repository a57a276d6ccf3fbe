// The world map of a save through the bridge: tiles rendered by the launcher's own renderer from a real region
// file, the wheel zoom and the drag that keep the block under the pointer, and tiles the renderer fails for, which are not
// asked for again until the view is reset. Pictures of the saves panel with its map in three languages and
// two palettes at both window sizes go to build/screens/content/.

import { cpSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page, Request } from "@playwright/test";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const HERE = dirname(fileURLToPath(import.meta.url));
const REPO = resolve(HERE, "../../..");
const SCREENS = join(REPO, "build/screens/content");
// A level.dat made by the game (spawn at x -32, z 0) and a region file of the same era, region 0 0 (blocks 0 to
// 511): both the world-map library's own test data.
const LEVEL = join(REPO, "lib/worldmap/tests/data/level/querz-1.18.1/level.dat");
const REGION = join(REPO, "lib/worldmap/tests/data/region/prismarine-1.21.1/r.0.0.mca");

async function instanceWithSave(launcher: Launcher, id: string, save: string, withRegion: boolean): Promise<void> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: { name: id, runtime: { minecraft: "1.18.1" }, launch_config: { enable_instance_specific_settings: false } },
    id,
  });
  const dir = join(launcher.dataRoot, "instances", id, "saves", save);
  mkdirSync(dir, { recursive: true });
  cpSync(LEVEL, join(dir, "level.dat"));
  if (withRegion) {
    mkdirSync(join(dir, "region"), { recursive: true });
    cpSync(REGION, join(dir, "region/r.0.0.mca"));
  }
}

// The tiles the page asks the back end for, as "x,z" of each tile's centre, in order.
function tileRequests(page: Page): string[] {
  const asked: string[] = [];
  page.on("request", (r: Request) => {
    if (!r.url().endsWith("/ipc")) return;
    const body = r.postDataJSON() as { cmd?: string; args?: { request?: { centerX: number; centerZ: number; dimension: string } } };
    if (body.cmd !== "plugin:content|cmd_render_world_map" || !body.args?.request) return;
    expect(body.args.request.dimension).toBe("minecraft:overworld");
    asked.push(`${body.args.request.centerX},${body.args.request.centerZ}`);
  });
  return asked;
}

async function openMap(app: Page): Promise<void> {
  await app.locator("[data-tile=saves]").click();
  await app.locator("[data-save] .pick").first().click();
  await expect(app.locator("[data-world-map]")).toBeVisible();
}

const cursorBlock = async (app: Page): Promise<[number, number]> => {
  const text = (await app.locator("[data-map-cursor]").textContent()) ?? "";
  const m = /x: (-?\d+), z: (-?\d+)/.exec(text);
  expect(m, text).not.toBeNull();
  return [Number(m![1]), Number(m![2])];
};

// The map's canvas tells the scale it was last drawn at and how many tiles it shows.
const planeScale = async (app: Page): Promise<number> => Number(await app.locator("[data-world-map] .plane").getAttribute("data-scale"));
const tilesDrawn = async (app: Page): Promise<number> => Number((await app.locator("[data-world-map] .plane").getAttribute("data-tiles-drawn")) ?? 0);

test.describe("world map", () => {
  test.use({ viewport: { width: 1280, height: 800 } });

  test("shows tiles the back end drew and zooms around the pointer", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await instanceWithSave(launcher, "Mapped", "sample-map", true);
    await app.reload();
    const asked = tileRequests(app);
    await openMap(app);

    // Tiles drawn on the map, and the loading text gone.
    await expect.poll(() => tilesDrawn(app)).toBeGreaterThan(0);
    await expect(app.locator("[data-map-loading]")).toHaveCount(0);
    await expect(app.locator("[data-map-error]")).toHaveCount(0);
    expect(new Set(asked).size).toBe(asked.length);

    // Fully zoomed out, with the view some 4,000 blocks across: after the first tile, only the 4 by 4 tiles over
    // the chunks of the one region file (chunks 0 to 14 each way, blocks 0 to 239) are asked for.
    await app.locator("[data-world-map] .viewport").focus();
    for (let i = 0; i < 8; i++) await app.keyboard.press("-");
    await expect.poll(() => planeScale(app)).toBe(0.15);
    await expect(app.locator("[data-map-progress]")).toHaveCount(0, { timeout: 60_000 });
    const outside = asked.slice(1).filter((k) => k.split(",").some((n) => Number(n) < 0 || Number(n) >= 256));
    expect(outside).toEqual([]);
    expect(asked.length).toBeLessThanOrEqual(17);
    await app.locator("[data-map-reset]").click();
    await expect.poll(() => tilesDrawn(app)).toBeGreaterThan(0);

    // The block under the pointer stays under it while the wheel zooms in, all through the easing.
    const box = (await app.locator("[data-world-map] .viewport").boundingBox())!;
    await app.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.7);
    const before = await cursorBlock(app);
    const scale = await planeScale(app);
    await app.mouse.wheel(0, -400);
    await expect.poll(() => planeScale(app)).toBeGreaterThan(scale * 1.5);
    const after = await cursorBlock(app);
    expect(Math.abs(after[0] - before[0])).toBeLessThanOrEqual(1);
    expect(Math.abs(after[1] - before[1])).toBeLessThanOrEqual(1);

    // The keyboard pans the map, here past the explored chunks: none is drawn there, and none asked for.
    const count = asked.length;
    await app.locator("[data-world-map] .viewport").focus();
    for (let i = 0; i < 20; i++) await app.keyboard.press("ArrowRight");
    await expect.poll(() => tilesDrawn(app)).toBe(0);
    await settled(app);
    expect(asked.length).toBe(count);
  });

  test("a drag moves the map with the pointer: the block under it stays under it", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await instanceWithSave(launcher, "Mapped", "sample-map", true);
    await app.reload();
    await openMap(app);
    await expect.poll(() => tilesDrawn(app)).toBeGreaterThan(0);

    const box = (await app.locator("[data-world-map] .viewport").boundingBox())!;
    const from = { x: box.x + box.width * 0.35, y: box.y + box.height * 0.4 };
    const by = { x: box.width * 0.3, y: box.height * 0.25 };
    await app.mouse.move(from.x, from.y);
    const grabbed = await cursorBlock(app);
    const scale = await planeScale(app);

    // Pressed, moved in steps and let go: the block taken stays under the pointer, the scale as it was.
    await app.mouse.down();
    await app.mouse.move(from.x + by.x, from.y + by.y, { steps: 12 });
    await expect
      .poll(async () => {
        const [x, z] = await cursorBlock(app);
        return Math.max(Math.abs(x - grabbed[0]), Math.abs(z - grabbed[1]));
      })
      .toBeLessThanOrEqual(1);
    await app.mouse.up();
    expect(await planeScale(app)).toBe(scale);

    // Where the pointer started now lies the block as far the other way as the drag went.
    await app.mouse.move(from.x, from.y);
    const [x, z] = await cursorBlock(app);
    expect(Math.abs(x - (grabbed[0] - by.x / scale))).toBeLessThanOrEqual(1);
    expect(Math.abs(z - (grabbed[1] - by.y / scale))).toBeLessThanOrEqual(1);

    // The map drawn at its new place holds tiles still.
    await expect.poll(() => tilesDrawn(app)).toBeGreaterThan(0);
  });

  test("a tile the back end fails for is asked once until the view is reset", async ({ app, launcher, problems }) => {
    test.setTimeout(120_000);
    // Without its region folder the renderer refuses every tile of the save.
    await instanceWithSave(launcher, "Broken", "sample-map", false);
    await app.reload();
    const asked = tileRequests(app);
    await openMap(app);
    await expect(app.locator("[data-map-error]")).toBeVisible();
    await expect(app.locator("[data-map-loading]")).toHaveCount(0);
    const first = asked.length;
    expect(first).toBeGreaterThan(0);

    // Away and back: only tiles never asked before are asked.
    const viewport = app.locator("[data-world-map] .viewport");
    await viewport.focus();
    for (const key of ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft", "ArrowLeft", "ArrowLeft"]) {
      await app.keyboard.press(key);
    }
    await expect.poll(() => asked.length).toBeGreaterThan(first);
    await settled(app);
    expect(new Set(asked).size).toBe(asked.length);

    // The retry resets the view: the first tiles are asked again.
    const before = asked.length;
    await app.locator("[data-map-retry]").click();
    await expect.poll(() => asked.slice(before).filter((k) => asked.slice(0, first).includes(k)).length).toBeGreaterThan(0);
    problems.length = 0;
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
          viewport: { width, height },
          configToml: lookToml(language, palette),
        });
        test("pictures of the saves panel with its map", async ({ app, launcher }) => {
          test.setTimeout(180_000);
          await instanceWithSave(launcher, "Mapped", "sample-map", true);
          await app.reload();
          await openMap(app);
          await expect(app.locator("[data-map-loading]")).toHaveCount(0);
          // Every tile of the view drawn: on a busy machine that takes a while.
          await expect(app.locator("[data-map-progress]")).toHaveCount(0, { timeout: 90_000 });
          const box = (await app.locator("[data-world-map] .viewport").boundingBox())!;
          await app.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/map-${language}-${palette}-${width}x${height}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);

          // Fully zoomed out: the explored region alone is drawn, and the progress bar goes.
          await app.locator("[data-world-map] .viewport").focus();
          for (let i = 0; i < 8; i++) await app.keyboard.press("-");
          await expect.poll(() => planeScale(app)).toBe(0.15);
          await expect(app.locator("[data-map-progress]")).toHaveCount(0, { timeout: 60_000 });
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/map-zoomed-out-${language}-${palette}-${width}x${height}.png` });
        });
      });
    }
  }
}
