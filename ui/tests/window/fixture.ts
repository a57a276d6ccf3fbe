// The real-window tests' fixture: the launcher's own window (GTK and WebKitGTK, not Chromium) on a private
// desktop (`tovel-desktop`: Xvfb and a session bus of its own), driven through WebKitGTK's WebDriver
// (`WebKitWebDriver`) with the W3C client selenium-webdriver. Beside the window runs the browser tests' bridge
// on the same data root and with the same loopback fakes (`launcher`), through which a test prepares data and
// reads what the window did; the two share the data folder as two launchers may.
//
//   import { test, expect } from "./fixture";
//   test.use({ fakes: ["vendor"], configToml: 'language = "de_de"\n' });
//   test("…", async ({ window, launcher }) => { … });
//
// The window allows the driver only because the test asks for it (TOVEL_AUTOMATION=1 beside the driver's
// loopback address, in a build that carries automation): see shell/include/tovel/shell/automation.hpp.

import { type ChildProcess, spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { Builder, By, type WebDriver, type WebElement } from "selenium-webdriver";

import { LANGUAGES } from "../../src/i18n";
import type { LanguageCode, PaletteName } from "../../src/types";
import { test as bridgeTest, end, expect, waitForLine } from "../browser/fixture";
import { animationsSettled, findCutText, findRawKeys, type Offender } from "../pageChecks";

export { expect };

const here = dirname(fileURLToPath(import.meta.url));
const LAUNCHER = process.env.TOVEL_LAUNCHER ?? resolve(here, "../../../build/release/app/tovel-launcher");
const DESKTOP = process.env.TOVEL_DESKTOP ?? resolve(here, "../../../build/release/testing/tovel-desktop");
const DRIVER = process.env.TOVEL_WEBDRIVER ?? "WebKitWebDriver";

export const PALETTES: PaletteName[] = ["Latte", "Frappe", "Macchiato", "Mocha"];
// The languages the pictures are taken in: the fallback, a long Latin one, Cyrillic and two CJK sets.
export const PICTURED: LanguageCode[] = ["en_us", "de_de", "zh_cn", "ja_jp", "ru_ru"];
export const ALL_LANGUAGES: LanguageCode[] = LANGUAGES.map((l) => l.code);

export interface LauncherWindow {
  driver: WebDriver;
  // The environment the window runs in: the bridge's, on the private desktop.
  env: Record<string, string>;
  // What the window's process printed (through the driver, which started it).
  output(): string;
  // The first visible element `css` names, waited for.
  find(css: string, ms?: number): Promise<WebElement>;
  click(css: string): Promise<void>;
  text(css: string): Promise<string>;
  // Waits until `check` holds (a deadline, never a bare sleep); fails naming `what`.
  until(what: string, check: () => Promise<boolean>, ms?: number): Promise<void>;
  // Until the page's entrance and every transition have run.
  settled(): Promise<void>;
  // A picture of the window's page in the test's output, as `name`.png.
  picture(name: string): Promise<void>;
  // Text cut off by its box and message keys shown as text, on the page as it is now.
  offenders(): Promise<{ cut: Offender[]; keys: Offender[] }>;
  // A second start of the program on the same desktop and data root; its exit code.
  startAgain(args: string[]): Promise<number | null>;
}

// A port nobody listens on now, for the driver.
function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolvePort(address.port) : reject(new Error("no port"))));
    });
  });
}

async function driverReady(port: number, ms: number, driver: ChildProcess, seen: () => string): Promise<void> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended (${driver.exitCode}):\n${seen()}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not answer within ${ms} ms:\n${seen()}`);
}

// The window's language and palette come from config.toml, as the bridge fixture's `configToml` writes it.
export const test = bridgeTest.extend<{ window: LauncherWindow }>({
  window: async ({ launcher }, use, testInfo) => {
    let output = "";
    const desktop = spawn(DESKTOP, [], { stdio: ["pipe", "pipe", "pipe"] });
    desktop.stderr.on("data", (d: Buffer) => (output += d.toString()));
    const [line] = await waitForLine(desktop, "tovel-desktop", /^\{.*\}$/, 30_000, () => output);
    const display = JSON.parse(line) as Record<string, string>;

    // The window's environment: the bridge's (data root, endpoints, language), on the private desktop, with
    // the test's request for automation.
    const env: Record<string, string> = { ...launcher.env, ...display, TOVEL_AUTOMATION: "1" };
    const port = await freePort();
    const driverProcess = spawn(DRIVER, [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    driverProcess.stdout.on("data", (d: Buffer) => (output += d.toString()));
    driverProcess.stderr.on("data", (d: Buffer) => (output += d.toString()));
    await driverReady(port, 30_000, driverProcess, () => output);

    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        // The name the window gives its automation sessions.
        browserName: "Tovel Launcher",
        // The driver starts the launcher itself, with the environment above.
        "webkitgtk:browserOptions": { binary: LAUNCHER, args: [] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 30_000 });

    const until: LauncherWindow["until"] = async (what, check, ms = 30_000) => {
      await driver.wait(async () => {
        try {
          return await check();
        } catch {
          return false;
        }
      }, ms, `waited ${ms} ms for ${what}`);
    };
    const find = async (css: string, ms = 30_000) => {
      let found: WebElement | undefined;
      await until(`${css} to show`, async () => {
        for (const el of await driver.findElements(By.css(css))) {
          if (await el.isDisplayed()) {
            found = el;
            return true;
          }
        }
        return false;
      }, ms);
      return found!;
    };

    const window: LauncherWindow = {
      driver,
      env,
      output: () => output,
      find,
      click: async (css) => {
        // A control may still be on its way in (a dialog opening, a step sliding, under the layer of one that
        // closes): it is clicked once it is enabled and the click reaches it.
        await until(`${css} to take a click`, async () => {
          const el = await find(css);
          if (!(await el.isEnabled())) return false;
          await el.click();
          return true;
        });
      },
      // The text as the page lays it out (the driver's own text of an element misses text in clipping boxes).
      text: async (css) => (await driver.executeScript<string>("return arguments[0].innerText", await find(css))).trim(),
      until,
      settled: async () => {
        await find(".app.shown");
        await until("the page's animations to end", async () => (await driver.executeScript(animationsSettled)) === true);
      },
      picture: async (name) => {
        writeFileSync(testInfo.outputPath(`${name}.png`), await driver.takeScreenshot(), "base64");
      },
      offenders: async () => {
        const body = await driver.findElement(By.css("body"));
        return {
          cut: await driver.executeScript<Offender[]>(findCutText, body),
          keys: await driver.executeScript<Offender[]>(findRawKeys),
        };
      },
      startAgain: async (args) => {
        // The second start gets the desktop and data root, not the request for automation.
        const plain = Object.fromEntries(Object.entries(env).filter(([key]) => key !== "TOVEL_AUTOMATION"));
        const second = spawn(LAUNCHER, args, { env: plain, stdio: ["ignore", "pipe", "pipe"] });
        second.stdout.on("data", (d: Buffer) => (output += d.toString()));
        second.stderr.on("data", (d: Buffer) => (output += d.toString()));
        const timer = setTimeout(() => second.kill("SIGKILL"), 20_000);
        const code = await new Promise<number | null>((r) => second.once("exit", (c) => r(c)));
        clearTimeout(timer);
        return code;
      },
    };
    await find("main[data-page], [data-fallback]", 60_000);

    await use(window);

    if (testInfo.status !== testInfo.expectedStatus) await window.picture("failure").catch(() => undefined);

    await driver.quit().catch(() => undefined);
    await end(driverProcess, () => driverProcess.kill("SIGTERM"));
    await end(desktop, () => desktop.stdin.end());
    // The bridge fixture attaches the shared log file.
    if (testInfo.status !== testInfo.expectedStatus) {
      await testInfo.attach("window output", { body: output, contentType: "text/plain" });
    }
  },
});

// Chooses a language in the settings page's select, as the player does, and waits until the page shows it.
export async function chooseLanguage(window: LauncherWindow, code: LanguageCode): Promise<void> {
  await window.click("[data-nav=settings]");
  await window.click(`[data-setting=language] option[value=${code}]`);
  await window.until(`the page in ${code}`, async () =>
    (await window.driver.executeScript("return document.documentElement.lang")) === code.replace("_", "-"),
  );
}

// Chooses a palette on the settings page's appearance tab (the palette must not follow the system).
export async function choosePalette(window: LauncherWindow, palette: PaletteName): Promise<void> {
  await window.click("[data-nav=settings]");
  await window.click("[data-tab=appearance]");
  await window.click(`.palettes [data-palette=${palette}]`);
  await window.until(`the ${palette} palette`, async () =>
    (await window.driver.executeScript("return document.body.className")) === `theme-${palette}`,
  );
}

// A view the player reaches from the settings page: checked whole in every language (pictured in the pictured
// ones), then pictured in every palette in each pictured language, as `name`-<language>[-<palette>].png.
export async function checkAndPicture(window: LauncherWindow, name: string, open: () => Promise<void>): Promise<void> {
  await expectWholeInEveryLanguage(window, ALL_LANGUAGES, name, async (code) => {
    await chooseLanguage(window, code);
    await open();
  });
  for (const code of PICTURED) {
    await chooseLanguage(window, code);
    for (const palette of PALETTES) {
      await choosePalette(window, palette);
      await open();
      await window.settled();
      await window.picture(`${name}-${code}-${palette}`);
    }
  }
}

// Runs `show` in each language and collects what the checks find; the test fails once, naming every language
// and every text, so one run shows all that is wrong. The pictured languages leave `name`-<language>.png.
export async function expectWholeInEveryLanguage(
  window: LauncherWindow,
  languages: LanguageCode[],
  name: string,
  show: (code: LanguageCode) => Promise<void>,
): Promise<void> {
  const found: Record<string, { cut: Offender[]; keys: Offender[] }> = {};
  for (const code of languages) {
    await show(code);
    await window.settled();
    if (PICTURED.includes(code)) await window.picture(`${name}-${code}`);
    const { cut, keys } = await window.offenders();
    if (cut.length || keys.length) found[code] = { cut, keys };
  }
  expect(found, "text cut off by its box, or message keys shown as text, by language").toEqual({});
}

// --- switching what the window looks like without a new start ------------------------------------------------

export interface Look {
  language: LanguageCode;
  palette: PaletteName;
  highContrast?: boolean;
}

// Runs `script` in the page with the application's stores (Pinia's, by id) as its first argument; a test sets
// through them what the player sets on another page, and the window saves it as it saves the player's change.
export async function withStores<T>(window: LauncherWindow, script: string, ...args: unknown[]): Promise<T> {
  return window.driver.executeAsyncScript<T>(
    `const done = arguments[arguments.length - 1];
     const stores = document.querySelector("#window").__vue_app__.config.globalProperties.$pinia._s;
     const args = [...arguments].slice(0, -1);
     Promise.resolve((${script})(stores, ...args)).then(done, (e) => done({ failed: String(e) }));`,
    ...args,
  );
}

// The language and palette through the configuration store, as the settings page writes them, then waits
// until the page shows both and the palette's colours have finished moving.
export async function setLook(window: LauncherWindow, { language, palette, highContrast = false }: Look): Promise<void> {
  await withStores(
    window,
    `(stores, language, palette, highContrast) => {
       const config = stores.get("global_config").config;
       config.language = language;
       config.appearance.palette_follow_system = false;
       config.appearance.palette = palette;
       config.accessibility.high_contrast_mode = highContrast;
     }`,
    language,
    palette,
    highContrast,
  );
  const theme = `theme-${palette}${highContrast ? "-hc" : ""}`;
  await window.until(`the page in ${language} and ${theme}`, async () =>
    (await window.driver.executeScript<boolean>(
      "return document.documentElement.lang === arguments[0] && document.body.classList.contains(arguments[1]) && !document.body.classList.contains('changing-theme')",
      language.replace("_", "-"),
      theme,
    )) === true,
  );
}

// The window resized to `width` by `height` of page, as the player drags its edge.
export async function setSize(window: LauncherWindow, width: number, height: number): Promise<void> {
  await window.driver.manage().window().setRect({ width, height });
  await window.until(`a page of ${width}x${height}`, async () =>
    (await window.driver.executeScript<string>("return `${innerWidth}x${innerHeight}`")) === `${width}x${height}`,
  );
}

// Pictures a view as it is now (settled) as `name`.png and notes the text it cuts and the message keys it
// shows under `name`; the test ends with `expect(found).toEqual({})`, so one run names every fault.
export async function pictureAndCheck(window: LauncherWindow, found: Record<string, unknown>, name: string): Promise<void> {
  await window.settled();
  await window.picture(name);
  const { cut, keys } = await window.offenders();
  if (cut.length || keys.length) found[name] = { cut, keys };
}
