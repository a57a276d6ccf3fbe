// The browser tests' fixture: every test gets its own launcher bridge (`tovel-launcher --bridge`) on a fresh
// data root, with the loopback fakes it names, and a page of Debian's Chromium to drive the interface with.
//
//   import { test, expect, expectNoCutText, expectNoRawKeys } from "./fixture";
//   test.use({ fakes: ["vendor"], configToml: 'language = "de_de"\n' });
//   test("…", async ({ app, launcher }) => { … });

import { test as base, expect, type Locator, type Page } from "@playwright/test";

import { animationsSettled, findCutText, findRawKeys, type Offender } from "../pageChecks";
import { type FakeName, type Launcher, startLauncher } from "./launcher.mjs";

export { expect };
export { end, startLauncher, waitForLine } from "./launcher.mjs";
export type { FakeName, IpcAnswer, Launcher } from "./launcher.mjs";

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
// The settings text of a picture's look: its language and a fixed palette, whatever the desktop follows.
export function lookToml(language: string, palette: string): string {
  return `language = "${language}"\n[appearance]\npalette_follow_system = false\npalette = "${palette}"\n`;
}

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
