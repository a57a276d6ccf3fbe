// What the interface's benchmarks share: options, Debian's Chromium started as the browser tests start it, a
// launcher bridge on a fresh data root (the browser tests' own start-up, tests/browser/launcher.mjs), frames
// counted on the page's performance timeline, and a series of runs reported with the machine's load beside
// each one.

import { availableParallelism, loadavg } from "node:os";

import { chromium } from "@playwright/test";

import { CHROMIUM, CHROMIUM_ARGS, startLauncher } from "../tests/browser/launcher.mjs";

// --name N: a whole number above 0, or `fallback` without the option.
export function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  const value = Number(process.argv[at + 1]);
  if (!Number.isInteger(value) || value < 1) {
    console.error(`--${name} takes a whole number above 0`);
    process.exit(2);
  }
  return value;
}

export const flag = (name) => process.argv.includes(`--${name}`);

export const ms = (n) => `${n.toFixed(1)} ms`;

// "low–high" of a figure over the runs.
export function range(values, format = (v) => v.toFixed(1)) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[0] === sorted[sorted.length - 1] ? format(sorted[0]) : `${format(sorted[0])}–${format(sorted[sorted.length - 1])}`;
}

// The cores this process may use (taskset narrows them) and the machine's load, as `uptime` shows it.
export function machine() {
  const [one, five] = loadavg();
  return `${availableParallelism()} cores, load ${one.toFixed(2)} / ${five.toFixed(2)}`;
}

// A bridge on a fresh data root with the fakes of no host: `use` gets the launcher; everything is stopped and
// removed afterwards, whatever `use` did.
export async function withLauncher(use) {
  const { launcher, stop, remove } = await startLauncher();
  try {
    return await use(launcher);
  } finally {
    await stop();
    remove();
  }
}

// Runs `oneRun(browser)` `runs` times in one browser, printing `describe(result)` after each run with the load
// it ran under, and returns the results.
export async function series(runs, oneRun, describe) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const results = [];
  try {
    for (let run = 1; run <= runs; run++) {
      const before = machine();
      const r = await oneRun(browser);
      results.push(r);
      console.log(`run ${run} (${before}): ${describe(r)}`);
    }
  } finally {
    await browser.close();
  }
  return results;
}

// Starts counting the page's frames (the times requestAnimationFrame hands over: when each frame began on the
// page's performance timeline), and frames of 50 ms and more the browser itself reports as long; the function
// returned stops and tells frames per second, frames over 20 ms, the longest gap, and the long frames' script
// and style-and-layout time.
export async function countFrames(page) {
  await page.evaluate(() => {
    const w = window;
    w.__benchFrames = [];
    w.__benchLong = [];
    w.__benchStop = false;
    w.__benchLongObserver = new PerformanceObserver((list) => w.__benchLong.push(...list.getEntries().map((e) => e.toJSON())));
    try {
      w.__benchLongObserver.observe({ type: "long-animation-frame" });
    } catch {
      // A browser without long-animation-frame entries reports none.
    }
    const tick = (t) => {
      w.__benchFrames.push(t);
      if (!w.__benchStop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return () =>
    page.evaluate(() => {
      const w = window;
      w.__benchStop = true;
      w.__benchLongObserver.disconnect();
      const f = w.__benchFrames;
      const gaps = f.slice(1).map((t, i) => t - f[i]);
      const long = w.__benchLong;
      return {
        fps: (f.length - 1) / ((f[f.length - 1] - f[0]) / 1000),
        over20: gaps.filter((g) => g > 20).length,
        frames: gaps.length,
        worst: Math.max(...gaps),
        long: long.length,
        longScript: long.reduce((s, e) => s + e.scripts.reduce((a, x) => a + x.duration, 0), 0),
        longLayout: long.reduce((s, e) => s + (e.styleAndLayoutStart > 0 ? e.startTime + e.duration - e.styleAndLayoutStart : 0), 0),
      };
    });
}

// Chromium's sampling profiler over `during()`: the functions that took the most time, printed.
export async function profile(page, during, top = 20) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
  await cdp.send("Profiler.start");
  const result = await during();
  const { profile: p } = await cdp.send("Profiler.stop");
  await cdp.detach();
  const self = new Map();
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  p.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (p.timeDeltas[i] ?? 0) / 1000);
  });
  for (const [name, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${t.toFixed(1).padStart(8)} ms  ${name}`);
  return result;
}

// Chromium's performance trace over `during()`: the time the page's main thread spent in each kind of work
// (scripts, style, layout, paint, image decoding, garbage collection...), nested work counted once, printed.
export async function trace(browser, page, during, top = 14) {
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8", "blink"] });
  const result = await during();
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  mainThreadTime(traceEvents, top);
  return result;
}

// The time the page's main thread spent in each kind of work in a trace, nested work counted once, printed.
function mainThreadTime(traceEvents, top = 14) {
  const main = traceEvents.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain" && traceEvents.some((x) => x.pid === e.pid && x.name === "UpdateLayoutTree"));
  const events = traceEvents.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur > 0).sort((a, b) => a.ts - b.ts);
  // Self time of each event: its duration less that of the events directly inside it.
  const self = new Map();
  const open = [];
  for (const e of events) {
    while (open.length && open[open.length - 1].ts + open[open.length - 1].dur <= e.ts) open.pop();
    const parent = open[open.length - 1];
    if (parent) self.set(parent, (self.get(parent) ?? parent.dur) - e.dur);
    self.set(e, e.dur);
    open.push(e);
  }
  const byName = new Map();
  let busy = 0;
  for (const [e, t] of self) {
    byName.set(e.name, (byName.get(e.name) ?? 0) + t / 1000);
    busy += t / 1000;
  }
  console.log(`  main thread busy ${busy.toFixed(0)} ms:`);
  for (const [name, t] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, top)) console.log(`  ${t.toFixed(1).padStart(8)} ms  ${name}`);
}

// Chromium's performance trace over `during()`, read for where the time of each key went: the browser's own
// account of every key event that changed what is shown, from its time stamp to the frame that showed it (its
// EventLatency records, stage by stage: the trip to the page, the page's handling, waiting for the next frame,
// the frame's main thread work and commit, raster and activation, and the compositor's drawing), printed as
// the median and worst of each stage over those keys; then the raster work and the page's main thread time by
// kind of work.
// With `light`, only the EventLatency records are traced (no raster or main thread account): the full trace slows
// the page it measures by a few milliseconds a key.
export async function traceKeys(browser, page, what, during, { light = false } = {}) {
  await browser.startTracing(page, {
    categories: light
      ? ["input", "benchmark", "latency"]
      : ["input", "cc", "benchmark", "latency", "viz", "devtools.timeline", "disabled-by-default-devtools.timeline", "blink"],
  });
  const result = await during();
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString());
  // Async slices: an EventLatency and its stages share one id.
  const idOf = (e) => e.id ?? e.id2?.local ?? e.id2?.global;
  const open = new Map();
  const slices = [];
  for (const e of traceEvents.filter((x) => x.ph === "b" || x.ph === "e").sort((x, y) => x.ts - y.ts)) {
    const key = `${e.cat}|${idOf(e)}|${e.name}`;
    if (e.ph === "b") open.set(key, e);
    else if (open.has(key)) {
      const b = open.get(key);
      open.delete(key);
      slices.push({ name: e.name, id: idOf(e), ts: b.ts, dur: e.ts - b.ts, args: b.args });
    }
  }
  const stagesOf = (l) => slices.filter((s) => s.id === l.id && s !== l && s.ts >= l.ts && s.ts + s.dur <= l.ts + l.dur);
  // Keys whose event ended in a frame shown (a key-up or a key that changed nothing ends without one).
  const shown = slices
    .filter((s) => s.name === "EventLatency" && /KEY/.test(s.args?.event_latency?.event_type ?? ""))
    .map((l) => ({ l, stages: stagesOf(l) }))
    .filter(({ stages }) => stages.some((s) => s.name === "SubmitCompositorFrameToPresentationCompositorFrame"));
  const byStage = new Map();
  for (const { l, stages } of shown) {
    for (const s of stages) {
      if (!byStage.has(s.name)) byStage.set(s.name, { first: s.ts - l.ts, times: [] });
      byStage.get(s.name).times.push(s.dur / 1000);
    }
  }
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? 0;
  const totals = shown.map(({ l }) => l.dur / 1000);
  // The page's own part of a key: its handling, then the main thread's work for the frame that shows it, up to
  // the commit (the rest is the trip to the page, the wait for the display's next frame, raster and drawing).
  const PAGE_STAGES = ["RendererMainProcessing", "RendererMainFinishedToCommit", "SendBeginMainFrameToCommit", "Commit"];
  const pagePart = shown.map(({ stages }) => stages.filter((s) => PAGE_STAGES.includes(s.name)).reduce((t, s) => t + s.dur / 1000, 0));
  const figures = { ...result, pagePart: { median: median(pagePart), worst: Math.max(0, ...pagePart) } };
  console.log(
    `  ${what}: ${shown.length} key events shown in a frame; event to frame shown median ${median(totals).toFixed(1)} ms, ` +
      `worst ${Math.max(0, ...totals).toFixed(1)} ms; the page's part (handling, then the frame's main thread work up ` +
      `to its commit) median ${figures.pagePart.median.toFixed(1)} ms, worst ${figures.pagePart.worst.toFixed(1)} ms; ` +
      `stages (median / worst, in how many of them):`,
  );
  for (const [name, s] of [...byStage].sort((a, b) => a[1].first - b[1].first)) {
    console.log(`    ${median(s.times).toFixed(1).padStart(6)} / ${Math.max(...s.times).toFixed(1).padStart(6)} ms  ${name} (${s.times.length})`);
  }
  if (light) return figures;
  // Raster: tiles drawn again, per layer, and the raster workers' time.
  const raster = new Map();
  for (const e of traceEvents.filter((x) => x.name === "RasterTask" && x.ph === "X")) {
    const layer = e.args?.tileData?.layerId ?? "?";
    const r = raster.get(layer) ?? { tiles: 0, ms: 0 };
    r.tiles++;
    r.ms += e.dur / 1000;
    raster.set(layer, r);
  }
  console.log(`  raster: ${[...raster].map(([layer, r]) => `layer ${layer} ${r.tiles} tiles ${r.ms.toFixed(1)} ms`).join(", ") || "none"}`);
  mainThreadTime(traceEvents);
  return figures;
}
