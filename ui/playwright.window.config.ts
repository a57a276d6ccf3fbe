import { availableParallelism } from "node:os";

import { defineConfig } from "@playwright/test";

// The real-window tests: each test drives the launcher's own window (WebKitGTK) through WebKitWebDriver on a
// private desktop, beside a bridge on the same data root with the loopback fakes it names. No browser is
// started by the runner.
//
//   npx playwright test -c playwright.window.config.ts
//     (TOVEL_LAUNCHER, TOVEL_FAKES and TOVEL_DESKTOP name the programs, by default those of ../build/release;
//      TOVEL_WINDOW_RESULTS the folder for the pictures, by default window-results/)
export default defineConfig({
  testDir: "tests/window",
  outputDir: process.env.TOVEL_WINDOW_RESULTS ?? "window-results",
  // A run installs a game or sweeps twelve languages in a real web view, on a desktop that may share its cores
  // with another window: a guard against a hang, not a measure of speed.
  timeout: 600_000,
  expect: { timeout: 15_000 },
  fullyParallel: true,
  // Each worker runs an X server, a window with its web process and a bridge.
  workers: Math.max(1, Math.min(3, Math.floor(availableParallelism() / 3))),
  forbidOnly: !!process.env.CI,
  // Once more for a test that fails under CTest, as the browser suite does.
  retries: Number(process.env.TOVEL_BROWSER_RETRIES ?? 0),
  reporter: [["list"]],
});
