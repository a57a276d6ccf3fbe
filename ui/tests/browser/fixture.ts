// The browser tests' fixture: every test gets its own launcher bridge (`tovel-launcher --bridge`) on a fresh
// data root, with the loopback fakes it names, and a page of Debian's Chromium to drive the interface with.
//
//   import { test, expect, expectNoCutText, expectNoRawKeys } from "./fixture";
//   test.use({ fakes: ["vendor"], configToml: 'language = "de_de"\n' });
//   test("…", async ({ app, launcher }) => { … });

import { type ChildProcess, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { test as base, expect, type Locator, type Page } from "@playwright/test";

import type { AnswerOf, ArgsOf, CommandName } from "../../src/commands";
import { animationsSettled, findCutText, findRawKeys, type Offender } from "../pageChecks";

export { expect };

const here = dirname(fileURLToPath(import.meta.url));
const LAUNCHER = process.env.TOVEL_LAUNCHER ?? resolve(here, "../../../build/release/app/tovel-launcher");
const FAKES = process.env.TOVEL_FAKES ?? resolve(here, "../../../build/release/testing/tovel-fakes");

// The fakes `tovel-fakes` can start (see testing/src/tovel_fakes.cpp); hosts of the others answer 404.
export type FakeName = "vendor" | "loaders" | "repositories" | "signin" | "update";

// What the bridge answers on /ipc: the command's answer, or its error (the launcher's error record, or the
// shell's own text for an unknown command or bad arguments).
export type IpcAnswer = { ok: unknown } | { err: unknown };

export interface Launcher {
  // http://127.0.0.1:<port> and the token the bridge printed.
  base: string;
  token: string;
  // HOME of the bridge, and the launcher's data folder in it (~/.tovel).
  home: string;
  dataRoot: string;
  // The environment the bridge runs in (data root, temporary folder, endpoint settings, language).
  env: Record<string, string>;
  // What `tovel-fakes` wrote beside the endpoint settings (base addresses of the fakes).
  fakes: Record<string, unknown>;
  // One command through the bridge, as the page would send it; rejects with the error it answered.
  call<C extends CommandName>(cmd: C, ...args: ArgsOf<C> extends Record<string, never> ? [] : [ArgsOf<C>]): Promise<AnswerOf<C>>;
  // The raw answer of any command name and arguments.
  invoke(cmd: string, args?: Record<string, unknown>): Promise<IpcAnswer>;
  // logs/tovel-launcher.log of the data root as it stands, and its lines at level ERROR.
  log(): string;
  logErrors(): string[];
  // Everything the bridge printed on its standard output and error.
  output(): string;
  // Opens the interface in `page` (the token in the address, as the bridge prints it) and waits until a page
  // of it is drawn.
  open(page: Page): Promise<void>;
}

export interface LauncherOptions {
  // The fakes to start; every other host of the endpoint settings points at a fake answering 404.
  fakes: FakeName[];
  // config.toml written into the data root before the bridge starts (null: none, a fresh start).
  configToml: string | null;
  // The system's language as the bridge sees it (LANG).
  systemLanguage: string;
  // Further variables of the bridge's environment (a stand-in JAVA_HOME, say).
  env: Record<string, string>;
  // Page errors and console errors make the test fail unless it expects them: a test that provokes some
  // reads and empties `problems` itself, or sets this.
  allowPageErrors: boolean;
}

interface Fixtures {
  launcher: Launcher;
  // Console errors and uncaught errors of `page`, in order.
  problems: string[];
  // `page` with the interface open (as `launcher.open(page)` leaves it).
  app: Page;
}

// Chromium names the policy's navigate-to directive as unknown on every load: the policy keeps it for the
// web views that know it. This is the one place that filter lives.
const NAVIGATE_TO = "'navigate-to'";

// Reads lines of `stream` until `match` finds one; fails after `ms` or when the process ends.
export function waitForLine(child: ChildProcess, what: string, match: RegExp, ms: number, seen: () => string): Promise<RegExpExecArray> {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => done(new Error(`${what} did not start within ${ms} ms:\n${seen()}`)), ms);
    const onExit = (code: number | null) => done(new Error(`${what} ended (${code}) before it was ready:\n${seen()}`));
    function done(result: Error | RegExpExecArray): void {
      clearTimeout(timer);
      child.off("exit", onExit);
      lines.close();
      if (result instanceof Error) reject(result);
      else resolveLine(result);
    }
    child.on("exit", onExit);
    lines.on("line", (line) => {
      const m = match.exec(line);
      if (m) done(m);
    });
  });
}

// Ends a child and waits for it, with a deadline; a child that ignores SIGTERM is killed.
export async function end(child: ChildProcess, how: () => void): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((r) => child.once("exit", () => r()));
  how();
  const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(timer);
}

// Starts a bridge on a fresh data root with the named fakes, as the `launcher` fixture does; a test that needs a
// second launcher (two players meeting in a room) starts one with this and stops it itself.
export async function startLauncher({
  fakes,
  configToml,
  systemLanguage,
  env,
}: Pick<LauncherOptions, "fakes" | "configToml" | "systemLanguage" | "env">): Promise<{
  launcher: Launcher;
  // Ends the bridge and the fakes; `remove` then deletes the data root.
  stop: () => Promise<void>;
  remove: () => void;
}> {
  const dir = mkdtempSync(join(tmpdir(), "tovel-browser-"));
  const home = join(dir, "home");
  const dataRoot = join(home, ".tovel");
  mkdirSync(join(dir, "tmp"), { recursive: true });
  mkdirSync(join(dir, "fakes"), { recursive: true });
  if (configToml !== null) {
    mkdirSync(dataRoot, { recursive: true });
    writeFileSync(join(dataRoot, "config.toml"), configToml);
  }

  let output = "";

  // The fakes serve until their standard input closes: a test runner that dies takes them along.
  const fakesProcess = spawn(FAKES, ["--out", join(dir, "fakes", "endpoints.toml"), ...fakes], {
    stdio: ["pipe", "pipe", "pipe"],
  });
  fakesProcess.stderr.on("data", (d: Buffer) => (output += d.toString()));
  const [endpoints] = await waitForLine(fakesProcess, "tovel-fakes", /^(\/.*endpoints\.toml)$/, 30_000, () => output);
  const details = JSON.parse(readFileSync(join(dirname(endpoints), "fakes.json"), "utf8")) as Record<string, unknown>;

  const repositories = details.repositories as { curseforge_api_key?: string } | undefined;
  const updates = details.update as { base: string; folder: string } | undefined;
  const bridgeEnv: Record<string, string> = {
    ...(repositories?.curseforge_api_key ? { TOVEL_CURSEFORGE_API_KEY: repositories.curseforge_api_key } : {}),
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    TMPDIR: join(dir, "tmp"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    LANG: systemLanguage,
    LC_ALL: systemLanguage,
    TOVEL_ENDPOINTS: endpoints,
    // The update service is https only. Without its fake the start-up check meets a closed loopback port;
    // with it, only the bridge is told to trust the fake's throw-away authority and release key.
    ...(updates
      ? { TOVEL_UPDATE_BASE_URL: updates.base, TOVEL_BRIDGE_UPDATE_TEST: updates.folder }
      : { TOVEL_UPDATE_BASE_URL: "https://127.0.0.1:9" }),
    ...env,
  };
  const bridge = spawn(LAUNCHER, ["--bridge"], { env: bridgeEnv, stdio: ["ignore", "pipe", "pipe"] });
  bridge.stderr.on("data", (d: Buffer) => (output += d.toString()));
  const ready = waitForLine(
    bridge,
    "the bridge",
    /^Open (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9A-Za-z_-]+) in a browser/,
    30_000,
    () => output,
  );
  bridge.stdout.on("data", (d: Buffer) => (output += d.toString()));
  const [, baseUrl, token] = await ready;

  const logFile = join(dataRoot, "logs", "tovel-launcher.log");
  const invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<IpcAnswer> => {
    const res = await fetch(`${baseUrl}/ipc`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    return (await res.json()) as IpcAnswer;
  };
  const launcher: Launcher = {
    base: baseUrl,
    token,
    home,
    dataRoot,
    env: bridgeEnv,
    fakes: details,
    invoke,
    call: async (cmd, ...args) => {
      const answer = await invoke(cmd, (args[0] ?? {}) as Record<string, unknown>);
      if ("err" in answer) throw answer.err;
      return answer.ok;
    },
    log: () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : ""),
    logErrors: () => launcher.log().split("\n").filter((l) => /\[ERROR\]/.test(l)),
    output: () => output,
    async open(page) {
      await page.goto(`${baseUrl}/#token=${token}`);
      await page.locator("main[data-page], [data-fallback]").filter({ visible: true }).first().waitFor();
    },
  };

  return {
    launcher,
    stop: async () => {
      await end(bridge, () => bridge.kill("SIGTERM"));
      await end(fakesProcess, () => fakesProcess.stdin.end());
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

export const test = base.extend<Fixtures & LauncherOptions>({
  fakes: [[], { option: true }],
  configToml: [null, { option: true }],
  systemLanguage: ["en_US.UTF-8", { option: true }],
  env: [{}, { option: true }],
  allowPageErrors: [false, { option: true }],

  launcher: async ({ fakes, configToml, systemLanguage, env }, use, testInfo) => {
    const { launcher, stop, remove } = await startLauncher({ fakes, configToml, systemLanguage, env });
    await use(launcher);
    await stop();
    if (testInfo.status !== testInfo.expectedStatus) {
      await testInfo.attach("tovel-launcher.log", { body: launcher.log(), contentType: "text/plain" });
      await testInfo.attach("bridge output", { body: launcher.output(), contentType: "text/plain" });
    }
    remove();
  },

  problems: async ({ page, allowPageErrors }, use) => {
    const problems: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error" && !m.text().includes(NAVIGATE_TO)) problems.push(m.text());
    });
    page.on("pageerror", (e) => problems.push(`${e.name}: ${e.message}`));
    await use(problems);
    if (!allowPageErrors) expect(problems, "console errors and uncaught errors of the page").toEqual([]);
  },

  app: async ({ page, launcher, problems }, use) => {
    void problems;
    await launcher.open(page);
    await use(page);
  },
});

// --- checks any test can run on what the page shows ----------------------------------------------------------

export type { Offender };

// Text the player cannot read whole (see findCutText).
export async function cutText(scope: Page | Locator): Promise<Offender[]> {
  const root = "goto" in scope ? scope.locator("body") : scope;
  return root.evaluate(findCutText);
}

// Visible text that looks like a message key rather than a message (see findRawKeys).
export async function rawKeys(page: Page): Promise<Offender[]> {
  return page.evaluate(findRawKeys);
}

// Labels that run out of their control: a button, tab or chip whose text reaches past its box, whether or
// not anything clips it (a control sized by its layout, not by its label, lets a long label spill).
export async function spilledLabels(page: Page): Promise<Offender[]> {
  return page.evaluate(() => {
    const out: { text: string; where: string }[] = [];
    const controls = document.body.querySelectorAll("button, [role=tab], [role=button], [role=option], .chip, [data-chip]");
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0 || getComputedStyle(el).visibility === "hidden") continue;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent?.trim() ?? "";
        if (!text) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const spills = [...range.getClientRects()].some(
          (r) => r.width > 0 && (r.left < box.left - 1 || r.right > box.right + 1 || r.bottom > box.bottom + 1),
        );
        if (spills) out.push({ text, where: el.getAttribute("class") ?? el.tagName.toLowerCase() });
      }
    }
    return out;
  });
}

export async function expectNoCutText(scope: Page | Locator): Promise<void> {
  expect(await cutText(scope), "text cut off by its box").toEqual([]);
}

export async function expectNoRawKeys(page: Page): Promise<void> {
  expect(await rawKeys(page), "message keys shown as text").toEqual([]);
}

// The interface once its entrance and every transition have run, ready for a picture (endless animations,
// such as a spinner, are left running).
export async function settled(page: Page): Promise<void> {
  await page.locator(".app.shown").waitFor();
  await page.waitForFunction(animationsSettled);
}
