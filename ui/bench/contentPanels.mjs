// The content panels measured in Chromium through the launcher's bridge. Run by hand:
//
//   node bench/contentPanels.mjs [--mods 300] [--runs 3] [--profile]
//   taskset -c 0,1 node bench/contentPanels.mjs        (two cores)
//
// TOVEL_LAUNCHER and TOVEL_FAKES name the programs (default: those of ../build/release), TOVEL_CHROMIUM the
// browser (/usr/bin/chromium). Each run starts a bridge on a fresh data root (every host a loopback fake), makes
// one instance with a save (the world-map library's test level and region) and a mods folder of copies of a
// test jar, opens the interface at 840x532 and, once its entrance is over, reports from the page's own
// performance timeline:
//   map:  from the click on the save to the frame that shows the first map tile, the first time the launcher
//         opens the world and again once it has it open (target: within 150 ms)
//   pan:  frames per second and frames over 20 ms while the pointer drags the map (target: 60 fps)
//   mods: from the click on the mods tile to the frame that shows the first entries (target: usable within 1 s,
//         with the launcher's mod cache warm), and from a jump to the end of the list to the frame that shows
//         its last entry
// With --profile, the functions and the kinds of work that took the most time while the map opened the first
// time, while it panned and while the mods panel opened.

import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { countFrames, flag, ms, option, profile, range, series, trace, withLauncher } from "./bench.mjs";

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const LEVEL = join(REPO, "lib/worldmap/tests/data/level/querz-1.18.1/level.dat");
const REGION = join(REPO, "lib/worldmap/tests/data/region/prismarine-1.21.1/r.0.0.mca");
const JAR = join(REPO, "lib/content/tests/data/mods/jars/xmcl/fabric-sample.jar");

const MODS = option("mods", 300);
const RUNS = option("runs", 3);
const PROFILE = flag("profile");
// No step of a run waits longer than this: a page that stops answering fails the run, naming the step.
const STEP_MS = 120_000;

// Installed in the page: answers, once `ready()` holds, the time from `start` to the first frame after the one in
// which it came to hold (the frame after the one that drew it). It is checked as the page changes: checked once a
// frame, a change the page made in its own frame callback was seen only in the next frame, one frame late.
function installFrameAfter() {
  window.__frameAfter = (ready, start) =>
    new Promise((resolve) => {
      const done = () => requestAnimationFrame((t) => resolve(t - start));
      if (ready()) return done();
      const watcher = new MutationObserver(() => {
        if (!ready()) return;
        watcher.disconnect();
        done();
      });
      watcher.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
}

// In the page: clicks `selector` and answers the time from the click to the frame after the one where `ready()`
// came to hold.
function timeClick(page, selector, ready) {
  return page.evaluate(([sel, readySource]) => {
    const start = performance.now();
    document.querySelector(sel).click();
    return window.__frameAfter((0, eval)(readySource), start);
  }, [selector, ready]);
}

// A tile on the map's canvas (or, in builds that drew tiles as pictures, a decoded picture).
const TILE_SHOWN = `() => Number(document.querySelector("[data-world-map] canvas.plane")?.dataset.tilesDrawn ?? 0) > 0 ||
  [...document.querySelectorAll("[data-world-map] img.tile")].some((i) => i.complete && i.naturalWidth > 0)`;

async function closePanel(page) {
  await page.keyboard.press("Escape");
  await page.locator(".panel-sheet").waitFor({ state: "detached", timeout: STEP_MS });
}

async function oneRun(browser) {
  return withLauncher(async (launcher) => {
    const id = "Bench";
    await launcher.call("plugin:instance|cmd_create_instance", {
      id,
      config: {
        name: id,
        runtime: { minecraft: "1.20.1", mod_loader_type: "Fabric", mod_loader_version: "0.15.0" },
        launch_config: { enable_instance_specific_settings: false },
      },
    });
    const instance = join(launcher.dataRoot, "instances", id);
    const save = join(instance, "saves", "world");
    mkdirSync(join(save, "region"), { recursive: true });
    copyFileSync(LEVEL, join(save, "level.dat"));
    copyFileSync(REGION, join(save, "region", "r.0.0.mca"));
    mkdirSync(join(instance, "mods"), { recursive: true });
    for (let n = 0; n < MODS; n++) copyFileSync(JAR, join(instance, "mods", `mod-${String(n).padStart(3, "0")}.jar`));
    // Warm: the launcher has read every jar once and keeps what it found.
    const parsed = await launcher.call("plugin:content|cmd_parse_mods", { instanceId: id });
    const listed = parsed.filter((m) => !m.embedded).length;

    const page = await browser.newPage({ viewport: { width: 840, height: 532 } });
    page.setDefaultTimeout(STEP_MS);
    await page.addInitScript(installFrameAfter);
    await launcher.open(page);
    await page.locator("[data-tile=saves]").waitFor();
    // The page's entrance (a fade of its background, painted whole every frame for 0.8 s) is over first: on two
    // cores, a map opened during it waited for the entrance's frames, which the second opening never met.
    await page.waitForFunction(() => document.querySelector(".app")?.getAnimations().length === 0);

    // The map: the first time the launcher opens the world, then with the world open.
    const map = [];
    for (let i = 0; i < 2; i++) {
      await page.locator("[data-tile=saves]").click();
      await page.locator("[data-save] .pick").waitFor();
      const open = () => timeClick(page, "[data-save] .pick", TILE_SHOWN);
      if (PROFILE && i === 0) console.log("opening the map:");
      map.push(await (PROFILE && i === 0 ? trace(browser, page, () => profile(page, open)) : open()));
      await closePanel(page);
    }

    // Panning: the pointer drags the map about while frames are counted.
    await page.locator("[data-tile=saves]").click();
    await page.locator("[data-save] .pick").click();
    await page.waitForFunction((0, eval)(TILE_SHOWN));
    const box = await page.locator("[data-world-map] .viewport").boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    const stop = await countFrames(page);
    const drag = async () => {
      for (let i = 0; i < 180; i++) {
        const a = (i / 180) * Math.PI * 4;
        await page.mouse.move(cx + Math.cos(a) * 120, cy + Math.sin(a) * 80);
        await page.waitForTimeout(8);
      }
    };
    if (PROFILE) {
      console.log("panning:");
      await trace(browser, page, () => profile(page, drag));
    } else await drag();
    const pan = await stop();
    await page.mouse.up();
    await closePanel(page);

    // The mods panel of the warm list: its first screenful, and every entry.
    // From the click to the frame that shows entries; then from a jump to the end of the list to the frame that
    // shows its last entry.
    const openMods = () =>
      page.evaluate(async (count) => {
        const clicked = performance.now();
        document.querySelector("[data-tile=mods]").click();
        const first = await window.__frameAfter(() => document.querySelector("[data-mod]"), clicked);
        const scroller = document.querySelector(".panel-sheet .panel-body");
        const jumped = performance.now();
        scroller.scrollTop = scroller.scrollHeight;
        const last = await window.__frameAfter(
          () => document.querySelector(`[data-mod][aria-posinset="${count}"]`) || document.querySelectorAll("[data-mod]").length >= count,
          jumped,
        );
        return { first, last };
      }, listed);
    if (PROFILE) console.log("opening the mods panel:");
    const mods = await (PROFILE ? trace(browser, page, () => profile(page, openMods)) : openMods());
    const rows = await page.locator("[data-mod]").count();
    await page.close();
    return { map, pan, mods, rows, listed };
  });
}

const listedText = (r) => `${r.listed} mods (${r.rows} entries in the page)`;

const results = await series(
  RUNS,
  oneRun,
  (r) =>
    `first map tile ${ms(r.map[0])} (world opened) / ${ms(r.map[1])} (world open); ` +
    `pan ${r.pan.fps.toFixed(1)} fps, ${r.pan.over20}/${r.pan.frames} frames over 20 ms (worst ${ms(r.pan.worst)}, ${r.pan.long} long frames); ` +
    `mods panel of ${listedText(r)}: first entries ${ms(r.mods.first)}, the last after a jump to the end ${ms(r.mods.last)}`,
);
console.log(
  `${RUNS} runs: first tile ${range(results.map((r) => r.map[0]))} / ${range(results.map((r) => r.map[1]))} ms; ` +
    `pan ${range(results.map((r) => r.pan.fps))} fps; mods first ${range(results.map((r) => r.mods.first))} ms, ` +
    `last ${range(results.map((r) => r.mods.last))} ms`,
);
