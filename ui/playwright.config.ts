import { availableParallelism } from "node:os";

import { defineConfig } from "@playwright/test";

import { CHROMIUM, CHROMIUM_ARGS } from "./tests/browser/launcher.mjs";

// The interface's browser tests: each test starts the launcher's bridge on a fresh data root (with the
// loopback fakes it names) and drives the embedded interface in Debian's Chromium. No browser is ever
// downloaded: the one on the machine is used.
//
//   npx playwright test    (TOVEL_LAUNCHER and TOVEL_FAKES name the programs, by default those of
//                           ../build/release; TOVEL_BROWSER_RESULTS the folder for traces and pictures)
export default defineConfig({
  testDir: "tests/browser",
  outputDir: process.env.TOVEL_BROWSER_RESULTS ?? "test-results",
  timeout: 60_000,
  expect: { timeout: 10_000 },
  fullyParallel: true,
  // Each worker runs a bridge and a browser: half the cores keeps the machine responsive.
  workers: Math.max(2, Math.floor(availableParallelism() / 2)),
  forbidOnly: !!process.env.CI,
  // Under CTest a test that fails is run once more: on a small, busy machine a page can miss a deadline once.
  // A test failing twice fails the suite, and the report names every test that needed the second run.
  retries: Number(process.env.TOVEL_BROWSER_RETRIES ?? 0),
  reporter: [["list"]],
  use: {
    browserName: "chromium",
    headless: true,
    viewport: { width: 840, height: 532 },
    trace: "retain-on-failure",
    screenshot: "only-on-failure",
    launchOptions: {
      executablePath: CHROMIUM,
      args: CHROMIUM_ARGS,
    },
  },
});
