// The game page with a thousand instances, measured in Chromium through the launcher's bridge. Run by hand:
//
//   node bench/gamePage.mjs [--instances 1000] [--runs 3] [--profile]
//   taskset -c 0,1 node bench/gamePage.mjs        (two cores)
//
// TOVEL_LAUNCHER and TOVEL_FAKES name the programs (default: those of ../build/release), TOVEL_CHROMIUM the
// browser (/usr/bin/chromium). Each run starts a bridge on a fresh data root whose every host is a loopback
// fake, makes the instances, opens the interface and reports, from the page's own performance timeline:
//   drawn:   from "Frontend loaded" to the frame that shows the list (target: within 300 ms)
//   search:  per keystroke typed in the list's search field, the browser's event timing of it: from the key to
//            the next frame painted (target: within 16 ms; Chromium reports no keystroke under 16 ms)
//   scroll:  frames per second and frames over 20 ms while the wheel scrolls the list (target: 60 fps)
// With --profile, the functions that took the most time during the keystrokes.

import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { countFrames, flag, ms, option, profile, range, series, trace, withLauncher } from "./bench.mjs";

const COUNT = option("instances", 1000);
const RUNS = option("runs", 3);
const PROFILE = flag("profile");

const LOADERS = [null, "Fabric", "Forge", "Quilt", "Neoforge"];
const VERSIONS = ["1.21.1", "1.20.4", "1.20.1", "1.19.2", "1.18.2", "1.16.5", "1.12.2", "24w14a"];

// Making instances one by one through the bridge takes about a second each: the launcher makes one per loader,
// and the rest are copies of its files with other names, versions and stars.
async function makeInstances(launcher) {
  const instancesDir = join(launcher.dataRoot, "instances");
  const templates = [];
  for (const loader of LOADERS) {
    const id = `template-${loader ?? "vanilla"}`;
    await launcher.call("plugin:instance|cmd_create_instance", {
      id,
      config: {
        name: "TEMPLATE",
        runtime: { minecraft: "1.20.1", ...(loader ? { mod_loader_type: loader, mod_loader_version: "1.0" } : {}) },
        group: [],
        launch_config: { enable_instance_specific_settings: false },
      },
    });
    templates.push(readFileSync(join(instancesDir, id, "instance.toml"), "utf8"));
    rmSync(join(instancesDir, id), { recursive: true });
  }
  for (let n = 0; n < COUNT; n++) {
    const loader = LOADERS[n % LOADERS.length];
    const text = templates[n % LOADERS.length]
      .replace('name = "TEMPLATE"', `name = "Instance ${n} ${loader ?? "vanilla"}"`)
      .replace('minecraft = "1.20.1"', `minecraft = "${VERSIONS[n % VERSIONS.length]}"`)
      .replace("group = []", n % 37 === 0 ? 'group = ["starred"]' : "group = []");
    const dirOf = join(instancesDir, `instance-${String(n).padStart(4, "0")}`);
    mkdirSync(dirOf, { recursive: true });
    writeFileSync(join(dirOf, "instance.toml"), text);
  }
  const listed = await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Playtime" });
  if (listed.length !== COUNT) throw new Error(`the launcher lists ${listed.length} of ${COUNT} instances`);
}

// The keystrokes typed: words typed letter by letter, each cleared (Ctrl+A, Backspace) before the next.
const WORDS = ["insta", "12", "fab", "quilt"];

async function oneRun(browser) {
  return withLauncher(async (launcher) => {
    await makeInstances(launcher);
    const page = await browser.newPage({ viewport: { width: 840, height: 532 } });
    // "Frontend loaded" goes to the console; the frame after the list's cards are in the page is the one that
    // shows them.
    await page.addInitScript(() => {
      const marks = (window.__benchMarks = {});
      const info = console.info.bind(console);
      console.info = (...args) => {
        if (args[0] === "Frontend loaded") marks.loaded = performance.now();
        info(...args);
      };
      const watch = () => {
        if (marks.page === undefined && document.querySelector("main[data-page]")) marks.page = performance.now();
        if (document.querySelector("[data-instances-list] [data-instance]")) {
          requestAnimationFrame((t) => (marks.drawn = t));
          return;
        }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    await page.goto(`${launcher.base}/#token=${launcher.token}`);
    await page.waitForFunction(() => window.__benchMarks.drawn !== undefined && window.__benchMarks.loaded !== undefined, null, {
      timeout: 120_000,
    });
    const marks = await page.evaluate(() => window.__benchMarks);
    const shown = await page.locator("[data-instances-list] [data-instance]").count();
    const elements = await page.evaluate(() => document.getElementsByTagName("*").length);

    // Keystrokes: every key event and input event of 16 ms and more, as the browser times them.
    await page.evaluate(() => {
      window.__benchKeys = 0;
      document.addEventListener("keydown", () => window.__benchKeys++, { capture: true });
      const events = (window.__benchEvents = []);
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          events.push({
            name: e.name,
            duration: e.duration,
            delay: e.processingStart - e.startTime,
            processing: e.processingEnd - e.processingStart,
          });
        }
      }).observe({ type: "event", durationThreshold: 16 });
    });
    await page.locator("[data-instances-search]").focus();
    const nextFrames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const type = async () => {
      for (const word of WORDS) {
        for (const letter of word) {
          await page.keyboard.press(letter);
          await nextFrames();
        }
        await page.keyboard.press("Control+A");
        await page.keyboard.press("Backspace");
        await nextFrames();
      }
    };
    if (PROFILE) await trace(browser, page, () => profile(page, type));
    else await type();
    // The observer reports entries a moment after their frame.
    await page.waitForTimeout(200);
    const [events, keystrokes] = await page.evaluate(() => [window.__benchEvents, window.__benchKeys]);
    const worst = (k) => (events.length ? Math.max(...events.map((e) => e[k])) : 0);
    const keyWorst = worst("duration");
    // Of a slow keystroke: how long it waited for the page's thread, and how long the page's handlers took
    // (the rest is the frame: style, layout, paint and the compositor).
    const keyDelay = worst("delay");
    const keyWork = worst("processing");
    // The key-down's time runs to the frame that shows what the key did (the input event and the list's update
    // come in between).
    const slowKeys = events.filter((e) => e.name === "keydown").length;

    // Scrolling: wheel steps through the list while frames are counted.
    const box = await page.locator("[data-instances-list]").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const stop = await countFrames(page);
    for (let i = 0; i < 120; i++) {
      await page.mouse.wheel(0, 120);
      await page.waitForTimeout(16);
    }
    const scroll = await stop();
    scroll.top = await page.locator("[data-instances-list]").evaluate((el) => el.scrollTop);
    await page.close();
    return { drawn: marks.drawn - marks.loaded, page: marks.page - marks.loaded, shown, elements, keyWorst, keyDelay, keyWork, slowKeys, keystrokes, scroll };
  });
}

const results = await series(
  RUNS,
  oneRun,
  (r) =>
    `${COUNT} instances, ${r.shown} cards and ${r.elements} elements in the page; drawn ${ms(r.drawn)} after "Frontend loaded" (the page's frame in it at ${ms(r.page)}); ` +
    `keystrokes: ${r.slowKeys} of ${r.keystrokes} took 16 ms or more to the next frame (worst ${r.keyWorst ? ms(r.keyWorst) : "under 16 ms"}; ` +
    `longest wait for the page ${ms(r.keyDelay)}, longest handling ${ms(r.keyWork)}); ` +
    `scroll ${r.scroll.fps.toFixed(1)} fps, ${r.scroll.over20}/${r.scroll.frames} frames over 20 ms (worst ${ms(r.scroll.worst)}, ` +
    `${r.scroll.long} long frames), scrolled to ${r.scroll.top}px`,
);
console.log(
  `${RUNS} runs: drawn ${range(results.map((r) => r.drawn))} ms; keystroke worst ${range(results.map((r) => r.keyWorst))} ms ` +
    `(0: all under 16 ms); scroll ${range(results.map((r) => r.scroll.fps))} fps`,
);
