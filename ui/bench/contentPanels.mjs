// The content panels measured in Chromium through the launcher's bridge. Run by hand:
//
//   node bench/contentPanels.mjs [--mods 300] [--runs 3]
//
// TOVEL_LAUNCHER and TOVEL_FAKES name the programs (default: those of ../build/release), TOVEL_CHROMIUM the
// browser (/usr/bin/chromium). Each run starts a bridge on a fresh data root (every host a loopback fake), makes
// one instance with a save (the world-map library's test level and region) and a mods folder of copies of a
// test jar, opens the interface at 840x532 and reports:
//   map:  from the click on the save to the first map tile decoded in the page, the first time the launcher
//         opens the world and again once it has it open (target: within 150 ms)
//   pan:  frames per second and frames over 20 ms while the pointer drags the map (target: 60 fps)
//   mods: from the click on the mods tile to the frame after the first entries, and after every entry, are in
//         the page, with the launcher's mod cache warm (target: usable within 1 s)

import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "@playwright/test";

const here = dirname(fileURLToPath(import.meta.url));
const REPO = resolve(here, "../..");
const LAUNCHER = process.env.TOVEL_LAUNCHER ?? join(REPO, "build/release/app/tovel-launcher");
const FAKES = process.env.TOVEL_FAKES ?? join(REPO, "build/release/testing/tovel-fakes");
const CHROMIUM = process.env.TOVEL_CHROMIUM ?? "/usr/bin/chromium";
const LEVEL = join(REPO, "lib/worldmap/tests/data/level/querz-1.18.1/level.dat");
const REGION = join(REPO, "lib/worldmap/tests/data/region/prismarine-1.21.1/r.0.0.mca");
const JAR = join(REPO, "lib/content/tests/data/mods/jars/xmcl/fabric-sample.jar");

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
const MODS = option("mods", 300);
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

const ended = (child) => new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", () => r())));

// In the page: the time from now to the first frame after `ready()` holds, checked every frame.
const FIRST_FRAME = `(ready) => new Promise((resolveTime) => {
  const start = performance.now();
  const check = () => {
    if (ready()) requestAnimationFrame(() => resolveTime(performance.now() - start));
    else requestAnimationFrame(check);
  };
  check();
})`;

async function timeClick(page, selector, readySource) {
  return page.evaluate(
    async ([sel, ready, first]) => {
      const wait = (0, eval)(first);
      const done = wait((0, eval)(ready));
      document.querySelector(sel).click();
      return done;
    },
    [selector, readySource, FIRST_FRAME],
  );
}

const TILE_DECODED = `() => [...document.querySelectorAll("[data-world-map] img.tile")].some((i) => i.complete && i.naturalWidth > 0)`;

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
    const id = "Bench";
    await ipc("plugin:instance|cmd_create_instance", {
      id,
      config: {
        name: id,
        runtime: { minecraft: "1.20.1", mod_loader_type: "Fabric", mod_loader_version: "0.15.0" },
        launch_config: { enable_instance_specific_settings: false },
      },
    });
    const instance = join(home, ".tovel", "instances", id);
    const save = join(instance, "saves", "world");
    mkdirSync(join(save, "region"), { recursive: true });
    copyFileSync(LEVEL, join(save, "level.dat"));
    copyFileSync(REGION, join(save, "region", "r.0.0.mca"));
    mkdirSync(join(instance, "mods"), { recursive: true });
    for (let n = 0; n < MODS; n++) copyFileSync(JAR, join(instance, "mods", `mod-${String(n).padStart(3, "0")}.jar`));
    // Warm: the launcher has read every jar once and keeps what it found.
    const parsed = await ipc("plugin:content|cmd_parse_mods", { instanceId: id });

    const page = await browser.newPage({ viewport: { width: 840, height: 532 } });
    await page.goto(`${base}/#token=${token}`);
    await page.locator("[data-tile=saves]").waitFor();

    // The map: the first time the launcher opens the world, then with the world open.
    const map = [];
    for (let i = 0; i < 2; i++) {
      await page.locator("[data-tile=saves]").click();
      await page.locator("[data-save] .pick").waitFor();
      map.push(await timeClick(page, "[data-save] .pick", TILE_DECODED));
      await page.keyboard.press("Escape");
      await page.locator(".panel-sheet").waitFor({ state: "detached" });
    }

    // Panning: the pointer drags the map about while frames are counted.
    await page.locator("[data-tile=saves]").click();
    await page.locator("[data-save] .pick").click();
    await page.waitForFunction((0, eval)(TILE_DECODED));
    const box = await page.locator("[data-world-map] .viewport").boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.mouse.move(cx, cy);
    await page.mouse.down();
    await page.evaluate(() => {
      const frames = (window.__benchFrames = []);
      const tick = (t) => {
        frames.push(t);
        if (!window.__benchStop) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    for (let i = 0; i < 180; i++) {
      const a = (i / 180) * Math.PI * 4;
      await page.mouse.move(cx + Math.cos(a) * 120, cy + Math.sin(a) * 80);
      await page.waitForTimeout(8);
    }
    const pan = await page.evaluate(() => {
      window.__benchStop = true;
      const f = window.__benchFrames;
      const gaps = f.slice(1).map((t, i) => t - f[i]);
      return { fps: (f.length - 1) / ((f[f.length - 1] - f[0]) / 1000), over20: gaps.filter((g) => g > 20).length, frames: gaps.length, worst: Math.max(...gaps) };
    });
    await page.mouse.up();
    await page.keyboard.press("Escape");
    await page.locator(".panel-sheet").waitFor({ state: "detached" });

    // The mods panel of the warm list: its first screenful, and every entry.
    const mods = await page.evaluate(async (count) => {
      const start = performance.now();
      const times = {};
      const done = new Promise((resolveAll) => {
        const check = () => {
          const n = document.querySelectorAll("[data-mod]").length;
          if (n > 0 && times.first === undefined) times.first = -1;
          if (n >= count) {
            requestAnimationFrame(() => {
              times.all = performance.now() - start;
              resolveAll();
            });
            return;
          }
          requestAnimationFrame(check);
        };
        check();
      });
      const first = new Promise((resolveFirst) => {
        const check = () => {
          if (document.querySelector("[data-mod]")) requestAnimationFrame(() => resolveFirst((times.first = performance.now() - start)));
          else requestAnimationFrame(check);
        };
        check();
      });
      document.querySelector("[data-tile=mods]").click();
      await Promise.all([done, first]);
      return times;
    }, parsed.length);
    const rows = await page.locator("[data-mod]").count();
    await page.close();
    return { map, pan, mods, rows };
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
    console.log(
      `run ${run}: first map tile ${ms(r.map[0])} (world opened) / ${ms(r.map[1])} (world open); ` +
        `pan ${r.pan.fps.toFixed(1)} fps, ${r.pan.over20}/${r.pan.frames} frames over 20 ms (worst ${ms(r.pan.worst)}); ` +
        `mods panel of ${r.rows} entries: first entries ${ms(r.mods.first)}, all ${ms(r.mods.all)}`,
    );
  }
} finally {
  await browser.close();
}
