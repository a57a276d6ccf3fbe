// The embedded interface in Chromium, served by the launcher's browser bridge.
//
//   node tests/browser/bridge.test.mjs [path to tovel-launcher]   (npm run test:browser)
//
// Without a path it runs the program of the development build, ../build/dev/app/tovel-launcher.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import test from "node:test";

import { chromium } from "playwright-core";

const launcherBin = process.argv[2] ?? fileURLToPath(new URL("../../../build/dev/app/tovel-launcher", import.meta.url));
const CHROMIUM = process.env.TOVEL_CHROMIUM ?? "/usr/bin/chromium";

function startBridge(home, tmp) {
  const child = spawn(launcherBin, ["--bridge"], {
    env: { ...process.env, HOME: home, TMPDIR: tmp },
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`the bridge did not start: ${out}`)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /Open (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9A-Za-z_-]+) in a browser/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.on("exit", (code) => reject(new Error(`the bridge ended (${code}): ${out}`)));
  });
}

test("the embedded interface loads through the bridge and reaches the back end", async (t) => {
  assert.ok(launcherBin, "usage: bridge.test.mjs <tovel-launcher>");
  const dir = mkdtempSync(join(tmpdir(), "tovel-browser-"));
  const home = join(dir, "home");
  const { child, url } = await startBridge(home, dir);
  const context = await chromium.launchPersistentContext(join(dir, "chromium-profile"), {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  t.after(async () => {
    await context.close();
    child.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  });

  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("console", (m) => {
    // The policy keeps its navigate-to directive for the web views that know it; Chromium says it does not.
    if (m.type() === "error" && !m.text().includes("'navigate-to'")) problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  const response = await page.goto(url);
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-security-policy"], /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);

  // The page shows the data folder that plugin:folder|cmd_get_data_location answered.
  await page.waitForSelector("#data-root", { timeout: 30000 });
  assert.equal(await page.textContent("#data-root"), join(home, ".tovel"));

  // The token left the address bar at once and stays with this tab only.
  assert.equal(await page.evaluate(() => location.href), url.replace(/#.*$/, ""));
  assert.equal(await page.evaluate(() => sessionStorage.getItem("tovel.bridgeToken")), url.split("#token=")[1]);
  // The page's own console reached the launcher's log through plugin:log|log: no failed call, no blocked script.
  assert.deepEqual(problems, []);
});
