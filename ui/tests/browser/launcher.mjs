// Starting the launcher's bridge on a fresh data root with its loopback fakes, for the browser tests' fixture
// and the interface's benchmarks alike (plain JavaScript, so that `node bench/….mjs` runs it as it stands;
// launcher.d.mts gives it its types).

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const LAUNCHER = process.env.TOVEL_LAUNCHER ?? resolve(here, "../../../build/release/app/tovel-launcher");
const FAKES = process.env.TOVEL_FAKES ?? resolve(here, "../../../build/release/testing/tovel-fakes");
export const CHROMIUM = process.env.TOVEL_CHROMIUM ?? "/usr/bin/chromium";

// Debian's Chromium as every page of the tests and benchmarks runs it.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  // Without a GPU the window's block scene would be drawn in software (SwiftShader, at 30 frames a second while
  // the camera moves or follows the pointer) and starve the machine, and the page with it; the pages show its
  // plain fallback instead (the scene has tests of its own).
  "--disable-3d-apis",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// What a child printed is kept up to this many characters (the latest); the rest is dropped, never left unread.
const KEEP_OUTPUT = 1 << 20;

// Reads lines of the child's standard output until `match` finds one; fails after `ms` or when the process ends.
// The output goes on flowing afterwards: the launcher writes every log line to it, and a pipe nobody reads
// fills up and stops the launcher at its next line.
export function waitForLine(child, what, match, ms, seen) {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => done(new Error(`${what} did not start within ${ms} ms:\n${seen()}`)), ms);
    const onExit = (code) => done(new Error(`${what} ended (${code}) before it was ready:\n${seen()}`));
    function done(result) {
      clearTimeout(timer);
      child.off("exit", onExit);
      lines.close();
      // Closing the reader pauses the stream it read.
      child.stdout.resume();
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
export async function end(child, how) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", () => r()));
  how();
  const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
  await exited;
  clearTimeout(timer);
}

// Starts a bridge on a fresh data root with the named fakes (see launcher.d.mts).
export async function startLauncher({ fakes = [], configToml = null, systemLanguage = "en_US.UTF-8", env = {} } = {}) {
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
  const keep = (d) => {
    output += d.toString();
    if (output.length > KEEP_OUTPUT) output = output.slice(-KEEP_OUTPUT);
  };

  // The fakes serve until their standard input closes: a runner that dies takes them along.
  const fakesProcess = spawn(FAKES, ["--out", join(dir, "fakes", "endpoints.toml"), ...fakes], {
    stdio: ["pipe", "pipe", "pipe"],
  });
  fakesProcess.stderr.on("data", keep);
  const [endpoints] = await waitForLine(fakesProcess, "tovel-fakes", /^(\/.*endpoints\.toml)$/, 30_000, () => output);
  fakesProcess.stdout.on("data", keep);
  const details = JSON.parse(readFileSync(join(dirname(endpoints), "fakes.json"), "utf8"));

  const repositories = details.repositories;
  const updates = details.update;
  const bridgeEnv = {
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
  bridge.stderr.on("data", keep);
  const ready = waitForLine(
    bridge,
    "the bridge",
    /^Open (http:\/\/127\.0\.0\.1:\d+)\/#token=([0-9A-Za-z_-]+) in a browser/,
    30_000,
    () => output,
  );
  bridge.stdout.on("data", keep);
  const [, baseUrl, token] = await ready;

  const logFile = join(dataRoot, "logs", "tovel-launcher.log");
  const invoke = async (cmd, args = {}) => {
    const res = await fetch(`${baseUrl}/ipc`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    return await res.json();
  };
  const launcher = {
    base: baseUrl,
    token,
    home,
    dataRoot,
    env: bridgeEnv,
    fakes: details,
    invoke,
    call: async (cmd, ...args) => {
      const answer = await invoke(cmd, args[0] ?? {});
      if ("err" in answer) throw answer.err;
      return answer.ok;
    },
    log: () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : ""),
    logErrors: () =>
      launcher
        .log()
        .split("\n")
        .filter((l) => /\[ERROR\]/.test(l)),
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
