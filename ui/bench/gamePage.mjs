// The game page with a thousand instances, measured in Chromium through the launcher's bridge. Run by hand:
//
//   node bench/gamePage.mjs [--instances 1000] [--runs 3] [--profile | --trace | --latency] [--frame-synced]
//   taskset -c 6,7 node bench/gamePage.mjs        (two cores)
//
// TOVEL_LAUNCHER and TOVEL_FAKES name the programs (default: those of ../build/release), TOVEL_CHROMIUM the
// browser (/usr/bin/chromium). Each run starts a bridge on a fresh data root whose every host is a loopback
// fake, makes the instances, opens the interface and reports, from the page's own performance timeline:
//   drawn:   from "Frontend loaded" to the frame that shows the list (target: within 300 ms)
//   search:  per key typed in the list's search field once the page is at rest, the browser's event timing of
//            its events: from the key's time stamp to the frame painted after the page handled it, the frame
//            that shows the list it gave (target: within 16 ms). Chromium reports events of 16 ms and more
//            only, rounded to 8 ms: a key under that counts as under 16 ms, and "16" is 12 to 20 ms. Keys come
//            at a player's pace, each one a moment after the frames of the one before (see `type`); with
//            --frame-synced each comes as soon as those frames have begun, just after the page's frame has
//            started, which makes every key wait for the display's next frame.
//   floor:   the same keys in a plain field with nothing bound to it, over the same page and on a page of its
//            own in the same browser: what the browser's frame pipeline alone costs a key here
//   scroll:  frames per second and frames over 20 ms while the wheel scrolls the list (target: 60 fps)
// With --profile, the functions that took the most time during the keystrokes; with --trace, where the time of
// each key went, stage by stage (Chromium's own EventLatency records), in the list and in the plain field, and
// the page's own part of each key: its handling and the main thread's work for the frame that shows it, up to
// the commit, without the wait for the display's next frame that a key typed anywhere pays (target: 16 ms).
// --latency gives the same account of each key from a lighter trace (no raster or main thread account), which
// slows the page it measures less: the one for figures.

import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { countFrames, flag, ms, option, profile, range, series, trace, traceKeys, withLauncher } from "./bench.mjs";

const COUNT = option("instances", 1000);
const RUNS = option("runs", 3);
const PROFILE = flag("profile");
const TRACE = flag("trace");
const LATENCY = flag("latency");
const TRACED = TRACE || LATENCY;
const FRAME_SYNCED = flag("frame-synced");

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

// The keystrokes typed: words typed letter by letter, each cleared (Ctrl+A, Backspace) before the next. Every
// key waits for the frames of the one before, as a player's next key would: Backspace pressed in the same
// millisecond as Ctrl+A measured the two keys queued behind each other.
const WORDS = ["insta", "12", "fab", "quilt"];

// Two frames after a key: the first began after the key was handled, the second after the first was drawn.
const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// A player's pace: after the frames of a key, a pause of 40 to 160 ms (six to ten keys a second), so that keys
// come at any moment of the display's frame. The pauses follow one fixed sequence, the same in every run and
// every field. Pressed straight after the second frame's callback instead (--frame-synced), a key always
// comes just after the page's frame has begun and waits for the next one: even a field on a page of its own
// then shows its keys in 16 to 24 ms.
function pauses() {
  let seed = 12345;
  return () => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    return FRAME_SYNCED ? 0 : 40 + (seed / 2 ** 31) * 120;
  };
}

async function type(page) {
  const pause = pauses();
  const press = async (key) => {
    await page.keyboard.press(key);
    await nextFrames(page);
    const ms = pause();
    if (ms) await page.waitForTimeout(ms);
  };
  for (const word of WORDS) {
    for (const letter of word) await press(letter);
    await press("Control+A");
    await press("Backspace");
  }
}

// In the page: the time of every key pressed, and the browser's event timing of every event of 16 ms and more
// (the least it reports): from the event's time stamp to the frame painted after its handlers ran.
function watchKeys() {
  window.__benchKeys = [];
  window.__benchEvents = [];
  document.addEventListener("keydown", (e) => window.__benchKeys.push(e.timeStamp), { capture: true });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      window.__benchEvents.push({
        name: e.name,
        start: e.startTime,
        duration: e.duration,
        delay: e.processingStart - e.startTime,
        processing: e.processingEnd - e.processingStart,
      });
    }
  }).observe({ type: "event", durationThreshold: 16 });
}

// Types the keys into the field `selector` names and gives, per key, the longest event timing among the events it
// caused (its key-down, the field's input event and the key-up carry its time stamp): 0 for a key whose every
// event took under 16 ms.
async function keystrokes(page, selector, run) {
  await page.evaluate(() => {
    window.__benchKeys.length = 0;
    window.__benchEvents.length = 0;
  });
  await page.locator(selector).focus();
  await run();
  // The observer reports entries a moment after their frame.
  await page.waitForTimeout(200);
  const [keys, events] = await page.evaluate(() => [window.__benchKeys, window.__benchEvents]);
  const perKey = keys.map(() => 0);
  for (const e of events) {
    // The key-down of the same time stamp or the last one before it (its key-up comes later).
    let at = -1;
    while (at + 1 < keys.length && keys[at + 1] <= e.start + 0.01) at++;
    if (at >= 0) perKey[at] = Math.max(perKey[at], e.duration);
  }
  const sorted = [...perKey].sort((a, b) => a - b);
  return {
    keys: keys.length,
    slow: perKey.filter((d) => d > 0).length,
    // Over 16 ms as the browser rounds it: 24 ms and more.
    over: perKey.filter((d) => d > 16).length,
    median: sorted[Math.floor(sorted.length / 2)] ?? 0,
    worst: sorted[sorted.length - 1] ?? 0,
    // Of the slowest events: the longest wait for the page's thread and the longest the handlers took (the
    // rest of an event's time is the frame: style, layout, paint, raster and the compositor).
    delay: Math.max(0, ...events.map((e) => e.delay)),
    processing: Math.max(0, ...events.map((e) => e.processing)),
  };
}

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

    // Keystrokes, once the page is at rest: the window's entrance (its background fading in) draws the whole
    // window again at every frame for its first moment, and keys typed meanwhile measured the entrance. The
    // floor is the same keys typed into a plain field with nothing bound to it, laid over the same page.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity));
    await nextFrames(page);
    await page.evaluate(watchKeys);
    await page.evaluate(() => {
      const floor = document.createElement("input");
      floor.setAttribute("data-bench-floor", "");
      floor.style.cssText = "position: fixed; left: 8px; top: 8px; width: 160px; z-index: 10000";
      document.body.append(floor);
    });
    const inList = () => keystrokes(page, "[data-instances-search]", () => type(page));
    const inFloor = () => keystrokes(page, "[data-bench-floor]", () => type(page));
    const search = await (TRACED
      ? traceKeys(browser, page, "the list's search field", inList, { light: LATENCY })
      : PROFILE
        ? trace(browser, page, () => profile(page, inList))
        : inList());
    const floor = await (TRACED ? traceKeys(browser, page, "a plain field over the page", inFloor, { light: LATENCY }) : inFloor());
    await page.locator("[data-bench-floor]").evaluate((el) => el.remove());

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

    // The same keys in a plain field on a page of nothing else, in the same browser.
    const bare = await browser.newPage({ viewport: { width: 840, height: 532 } });
    await bare.setContent("<input data-bench-floor>");
    await bare.evaluate(watchKeys);
    const blank = await keystrokes(bare, "[data-bench-floor]", () => type(bare));
    await bare.close();
    return { drawn: marks.drawn - marks.loaded, page: marks.page - marks.loaded, shown, elements, search, floor, blank, scroll };
  });
}

const keyFigures = (k) =>
  `${k.slow} of ${k.keys} keys at 16 ms or more and ${k.over} over it, median ${k.median ? ms(k.median) : "under 16 ms"}, worst ${k.worst ? ms(k.worst) : "under 16 ms"} ` +
  `(longest wait for the page ${ms(k.delay)}, longest handling ${ms(k.processing)})`;

const results = await series(
  RUNS,
  oneRun,
  (r) =>
    `${COUNT} instances, ${r.shown} cards and ${r.elements} elements in the page; drawn ${ms(r.drawn)} after "Frontend loaded" (the page's frame in it at ${ms(r.page)});\n` +
    `  keystroke to the frame showing it, in the list's search field: ${keyFigures(r.search)};\n` +
    `  in a plain field over the same page: ${keyFigures(r.floor)};\n` +
    `  in a plain field on a page of its own: ${keyFigures(r.blank)};\n` +
    `  scroll ${r.scroll.fps.toFixed(1)} fps, ${r.scroll.over20}/${r.scroll.frames} frames over 20 ms (worst ${ms(r.scroll.worst)}, ` +
    `${r.scroll.long} long frames), scrolled to ${r.scroll.top}px`,
);
const figure = (pick) => range(results.map(pick));
console.log(
  `${RUNS} runs: drawn ${figure((r) => r.drawn)} ms; keystroke to its frame (0: under 16 ms), worst / median: ` +
    `search ${figure((r) => r.search.worst)} / ${figure((r) => r.search.median)} ms, ` +
    `plain field over the page ${figure((r) => r.floor.worst)} / ${figure((r) => r.floor.median)} ms, ` +
    `plain page ${figure((r) => r.blank.worst)} / ${figure((r) => r.blank.median)} ms; scroll ${figure((r) => r.scroll.fps)} fps` +
    (TRACED
      ? `; the page's part of a key, worst / median: search ${figure((r) => r.search.pagePart.worst)} / ${figure((r) => r.search.pagePart.median)} ms, ` +
        `plain field over the page ${figure((r) => r.floor.pagePart.worst)} / ${figure((r) => r.floor.pagePart.median)} ms`
      : ""),
);
