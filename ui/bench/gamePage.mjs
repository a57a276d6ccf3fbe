// The game page with a thousand instances, measured in Chromium through the launcher's bridge. Run by hand:
//
//   node bench/gamePage.mjs [--instances 1000] [--runs 3]
//   taskset -c 0,1 node bench/gamePage.mjs        (two cores)
//
// TOVEL_LAUNCHER and TOVEL_FAKES name the programs (default: those of ../build/release), TOVEL_CHROMIUM the
// browser (/usr/bin/chromium). Each run starts a bridge on a fresh data root whose every host is a loopback
// fake, makes the instances through the bridge's IPC, opens the interface and reports:
//   drawn:   from "Frontend loaded" to the first frame that shows the list (target: within 300 ms)
//   search:  per keystroke in the list's search field, the work it causes (script, style, layout) and the time
//            to the next frame (target: within 16 ms)
//   scroll:  frames per second and frames over 20 ms while the wheel scrolls the list (target: 60 fps)

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "@playwright/test";

const here = dirname(fileURLToPath(import.meta.url));
const LAUNCHER = process.env.TOVEL_LAUNCHER ?? resolve(here, "../../build/release/app/tovel-launcher");
const FAKES = process.env.TOVEL_FAKES ?? resolve(here, "../../build/release/testing/tovel-fakes");
const CHROMIUM = process.env.TOVEL_CHROMIUM ?? "/usr/bin/chromium";

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return fallback;
  const value = Number(process.argv[at + 1]);
  if (!Number.isInteger(value) || value < 1) {
    console.error(`--${name} takes a whole number above 0`);
    process.exit(2);
  }
  return value;
}
const COUNT = option("instances", 1000);
// --profile: the functions that took the most time during the keystrokes, from Chromium's sampling profiler.
const PROFILE = process.argv.includes("--profile");
const RUNS = option("runs", 3);

function firstLine(child, match, ms) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("no ready line in time")), ms);
    child.once("exit", (code) => reject(new Error(`ended with ${code} before it was ready`)));
    lines.on("line", (line) => {
      const m = match.exec(line);
      if (m) {
        clearTimeout(timer);
        lines.close();
        resolveLine(m);
      }
    });
  });
}

function ended(child) {
  return new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", () => r())));
}

const LOADERS = [null, "Fabric", "Forge", "Quilt", "Neoforge"];
const VERSIONS = ["1.21.1", "1.20.4", "1.20.1", "1.19.2", "1.18.2", "1.16.5", "1.12.2", "24w14a"];

async function oneRun(browser) {
  const dir = mkdtempSync(join(tmpdir(), "tovel-bench-"));
  const home = join(dir, "home");
  mkdirSync(join(dir, "tmp"), { recursive: true });
  const fakes = spawn(FAKES, ["--out", join(dir, "endpoints.toml")], { stdio: ["pipe", "pipe", "inherit"] });
  const [endpoints] = await firstLine(fakes, /^(\/.*endpoints\.toml)$/, 30_000);
  const bridge = spawn(LAUNCHER, ["--bridge"], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      TMPDIR: join(dir, "tmp"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_DATA_HOME: join(home, ".local", "share"),
      LANG: "en_US.UTF-8",
      TOVEL_ENDPOINTS: endpoints,
      TOVEL_UPDATE_BASE_URL: "https://127.0.0.1:9",
    },
    stdio: ["ignore", "pipe", "ignore"],
  });
  try {
    const [, base, token] = await firstLine(bridge, /^Open (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9A-Za-z_-]+) in a browser/, 30_000);
    const ipc = async (cmd, args) => {
      const res = await fetch(`${base}/ipc`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      const answer = await res.json();
      if ("err" in answer) throw new Error(`${cmd}: ${JSON.stringify(answer.err)}`);
      return answer.ok;
    };
    // Making instances one by one through IPC takes about a second each; the launcher makes one per loader,
    // and the rest are copies of its files with other names, versions and stars.
    const instancesDir = join(home, ".tovel", "instances");
    const templates = [];
    for (const loader of LOADERS) {
      const id = `template-${loader ?? "vanilla"}`;
      await ipc("plugin:instance|cmd_create_instance", {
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
    const listed = await ipc("plugin:instance|cmd_list_instances", { sortBy: "Playtime" });
    if (listed.length !== COUNT) throw new Error(`the launcher lists ${listed.length} of ${COUNT} instances`);

    const page = await browser.newPage({ viewport: { width: 840, height: 532 } });
    // Marks "Frontend loaded" and the first frame after the list's cards are in the page.
    await page.addInitScript(() => {
      const marks = (window.__benchMarks = {});
      const info = console.info.bind(console);
      console.info = (...args) => {
        if (args[0] === "Frontend loaded") marks.loaded = performance.now();
        info(...args);
      };
      const watch = () => {
        if (document.querySelector("[data-instances-list] [data-instance]")) {
          requestAnimationFrame(() => setTimeout(() => (marks.drawn = performance.now())));
          return;
        }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    });
    await page.goto(`${base}/#token=${token}`);
    await page.waitForFunction(() => window.__benchMarks.drawn !== undefined && window.__benchMarks.loaded !== undefined, null, { timeout: 60_000 });
    const marks = await page.evaluate(() => window.__benchMarks);
    const shown = await page.locator("[data-instances-list] [data-instance]").count();
    const elements = await page.evaluate(() => document.getElementsByTagName("*").length);

    // Keystrokes: the work done before the page is idle, and the time to the frame after it.
    const search = page.locator("[data-instances-search]");
    await search.focus();
    const keys = [];
    const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
      await cdp.send("Profiler.start");
    }
    for (const text of ["i", "in", "ins", "inst", "insta", "1", "12", "fab", "quilt", ""]) {
      keys.push(
        await page.evaluate(async (value) => {
          const field = document.querySelector("[data-instances-search]");
          const start = performance.now();
          field.value = value;
          field.dispatchEvent(new Event("input", { bubbles: true }));
          await Promise.resolve();
          await new Promise((r) => setTimeout(r));
          void document.body.offsetHeight;
          const work = performance.now() - start;
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
          return { work, frame: performance.now() - start };
        }, text),
      );
    }

    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      const self = new Map();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      const dt = profile.timeDeltas;
      profile.samples.forEach((id, i) => {
        const f = byId.get(id).callFrame;
        const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
      });
      const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 20);
      for (const [name, t] of top) console.log(`  ${t.toFixed(1).padStart(8)} ms  ${name}`);
    }

    // Scrolling: wheel steps through the list while frames are counted.
    const list = page.locator("[data-instances-list]");
    const box = await list.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.evaluate(() => {
      const frames = (window.__benchFrames = []);
      const tick = (t) => {
        frames.push(t);
        if (!window.__benchStop) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    for (let i = 0; i < 120; i++) {
      await page.mouse.wheel(0, 120);
      await page.waitForTimeout(16);
    }
    const scroll = await page.evaluate(() => {
      window.__benchStop = true;
      const f = window.__benchFrames;
      const gaps = f.slice(1).map((t, i) => t - f[i]);
      const seconds = (f[f.length - 1] - f[0]) / 1000;
      return { fps: (f.length - 1) / seconds, over20: gaps.filter((g) => g > 20).length, frames: gaps.length, worst: Math.max(...gaps), top: document.querySelector("[data-instances-list]").scrollTop };
    });
    await page.close();
    return { drawn: marks.drawn - marks.loaded, shown, elements, keys, scroll };
  } finally {
    bridge.kill("SIGTERM");
    await ended(bridge);
    fakes.stdin.end();
    await ended(fakes);
    rmSync(dir, { recursive: true, force: true });
  }
}

const browser = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
});
const ms = (n) => `${n.toFixed(1)} ms`;
try {
  for (let run = 1; run <= RUNS; run++) {
    const r = await oneRun(browser);
    const work = r.keys.map((k) => k.work);
    const frame = r.keys.map((k) => k.frame);
    console.log(
      `run ${run}: ${COUNT} instances, ${r.shown} cards and ${r.elements} elements in the page; drawn ${ms(r.drawn)} after "Frontend loaded"; ` +
        `search work max ${ms(Math.max(...work))} (median ${ms(work.sort((a, b) => a - b)[work.length >> 1])}), ` +
        `next frame max ${ms(Math.max(...frame))}; scroll ${r.scroll.fps.toFixed(1)} fps, ` +
        `${r.scroll.over20}/${r.scroll.frames} frames over 20 ms (worst ${ms(r.scroll.worst)}), scrolled to ${r.scroll.top}px`,
    );
  }
} finally {
  await browser.close();
}
