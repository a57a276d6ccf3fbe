// The embedded interface in Chromium, served by the launcher's browser bridge against a fresh data root.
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
    // Nothing leaves the machine: the start-up update check meets a closed loopback port.
    env: { ...process.env, HOME: home, TMPDIR: tmp, LANG: "en_US.UTF-8", TOVEL_UPDATE_BASE_URL: "https://127.0.0.1:9" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`the bridge did not start: ${out}`)), 30000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /Open (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9A-Za-z_-]+) in a browser/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ child, base: m[1], token: m[2], output: () => out });
      }
    });
    child.on("exit", (code) => reject(new Error(`the bridge ended (${code}): ${out}`)));
  });
}

test("the interface starts, navigates, and follows its palette, language and stored instance", async (t) => {
  assert.ok(launcherBin, "usage: bridge.test.mjs <tovel-launcher>");
  const dir = mkdtempSync(join(tmpdir(), "tovel-browser-"));
  const home = join(dir, "home");
  const bridge = await startBridge(home, dir);
  const context = await chromium.launchPersistentContext(join(dir, "chromium-profile"), {
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  t.after(async () => {
    await context.close();
    bridge.child.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  });

  const ipc = async (cmd, args = {}) => {
    const res = await fetch(`${bridge.base}/ipc`, {
      method: "POST",
      headers: { Authorization: `Bearer ${bridge.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    const body = await res.json();
    assert.ok(!("err" in body), `${cmd}: ${JSON.stringify(body.err)}`);
    return body.ok;
  };

  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("console", (m) => {
    // The policy keeps its navigate-to directive for the web views that know it; Chromium says it does not.
    if (m.type() === "error" && !m.text().includes("'navigate-to'")) problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  const url = `${bridge.base}/#token=${bridge.token}`;
  const response = await page.goto(url);
  assert.equal(response.status(), 200);
  assert.match(response.headers()["content-security-policy"], /script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);

  // A fresh data root: the game page, no instance, and the token gone from the address bar.
  const current = page.locator("[data-current-instance]");
  await current.waitFor({ timeout: 30000 });
  assert.equal(await current.textContent(), "no instance selected!");
  assert.equal(await page.locator("main").getAttribute("data-page"), "game");
  assert.equal(await page.evaluate(() => location.href), `${bridge.base}/`);
  assert.equal(await page.evaluate(() => sessionStorage.getItem("tovel.bridgeToken")), bridge.token);
  // The page's console reached the launcher's log.
  for (let i = 0; i < 50 && !bridge.output().includes("Frontend loaded"); ++i) await page.waitForTimeout(100);
  assert.match(bridge.output(), /\[webview\]\[INFO\] Frontend loaded/);
  // The start-up update check failed quietly: the interface shows nothing for it.
  assert.equal(await page.locator("[data-update-indicator]").count(), 0);

  // Settings and back again, through the title bar and the page's own back button.
  await page.click("[data-nav=settings]");
  assert.equal(await page.locator("main").getAttribute("data-page"), "settings");
  assert.equal(await page.locator("[data-nav=settings]").getAttribute("aria-current"), "page");
  await page.click("[data-settings-back]");
  assert.equal(await page.locator("main").getAttribute("data-page"), "game");

  // Palette: following a light system gives Latte; Mocha chosen by hand, then with high contrast. The
  // choice reaches config.toml.
  assert.equal(await page.evaluate(() => document.body.className), "theme-Latte");
  await page.click("[data-nav=settings]");
  await page.click("[data-tab=appearance]");
  await page.uncheck("[data-setting=palette_follow_system]");
  await page.click("[data-palette=Mocha]");
  assert.match(await page.evaluate(() => document.body.className), /^theme-Mocha( changing-theme)?$/);
  await page.waitForFunction(() => document.querySelectorAll(".changing-theme").length === 0);
  await page.click("[data-tab=accessibility]");
  await page.check("[data-setting=high_contrast]");
  await page.waitForFunction(() => document.body.className === "theme-Mocha-hc");
  await page.waitForTimeout(300);
  const saved = await ipc("plugin:config|cmd_load_config_file");
  assert.equal(saved.appearance.palette, "Mocha");
  assert.equal(saved.appearance.palette_follow_system, false);
  assert.equal(saved.accessibility.high_contrast_mode, true);

  // Language: the title bar follows at once.
  const search = page.locator("[data-search] .placeholder");
  assert.equal(await search.textContent(), "Search or run a command");
  await page.click("[data-tab=general]");
  await page.selectOption("[data-setting=language]", "de_de");
  // German is not part of the page until chosen: its messages arrive first, then every text changes together.
  await page.locator("[data-search] .placeholder", { hasText: "Suchen oder Befehl ausführen" }).waitFor();
  await page.selectOption("[data-setting=language]", "zh_cn");
  assert.equal(await search.textContent(), "搜索或执行命令");
  assert.equal(await page.locator("[data-tab=about]").textContent(), "关于");

  // A stored current instance that was deleted meanwhile: the first instance of the list takes its place.
  for (const name of ["Alpha", "Beta"]) {
    await ipc("plugin:instance|cmd_create_instance", {
      config: { name, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
      id: name,
    });
  }
  await page.evaluate(() => localStorage.setItem("currentInstanceId", "Beta"));
  await page.reload();
  await current.waitFor();
  assert.equal(await current.textContent(), "Beta");
  await ipc("plugin:instance|cmd_delete_instance", { id: "Beta" });
  await page.reload();
  await page.waitForFunction(() => document.querySelector("[data-current-instance]")?.textContent === "Alpha");
  assert.equal(await page.evaluate(() => localStorage.getItem("currentInstanceId")), "Alpha");
  assert.equal(await page.locator("[data-instance]").count(), 1);
  // The stored language and palette came back with the page.
  assert.equal(await search.textContent(), "搜索或执行命令");
  assert.equal(await page.evaluate(() => document.body.className), "theme-Mocha-hc");

  // The only error: a fresh data root has no instances folder until the first instance is created, which
  // the listing answers with Io; the page starts all the same.
  assert.deepEqual(problems, ['Could not list the instances: {"kind":"Io","message":"No such file or directory"}']);
});
