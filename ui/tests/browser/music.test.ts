// The music player through the bridge: a track of the music folder plays from the panel, feeds the spectrum the
// footer's visualiser draws, and is found again at its position after a reload.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import { toneWav } from "../wav";
import { expect, expectNoCutText, expectNoRawKeys, lookToml, settled, test } from "./fixture";

const SCREENS = "../build/screens/music";

// The player's store, as the page's application holds it.
async function musicState(page: Page): Promise<{ currentTime: number; isPlaying: boolean; track: string | null }> {
  return page.evaluate(() => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, unknown>> } } } } };
    const music = host.__vue_app__.config.globalProperties.$pinia._s.get("music")!;
    const track = music.currentTrack as { name: string } | null;
    return { currentTime: music.currentTime as number, isPlaying: music.isPlaying as boolean, track: track?.name ?? null };
  });
}

// Two frames of the spectrum the visualiser reads, a few frames apart.
async function twoSpectra(page: Page): Promise<[number[], number[]]> {
  return page.evaluate(async () => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, unknown>> } } } } };
    const analyser = host.__vue_app__.config.globalProperties.$pinia._s.get("music")!.analyser as AnalyserNode;
    const frame = () => {
      const data = new Float32Array(analyser.frequencyBinCount);
      analyser.getFloatFrequencyData(data);
      return [...data.slice(0, 256)].map((v) => (Number.isFinite(v) ? Math.round(v) : -999));
    };
    const wait = (n: number) => new Promise<void>((r) => {
      const step = (left: number) => (left === 0 ? r() : requestAnimationFrame(() => step(left - 1)));
      step(n);
    });
    const first = frame();
    await wait(40);
    return [first, frame()];
  });
}

for (const [language, palette] of [
  ["en_us", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Mocha"],
] as const) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      configToml:
        lookToml(language, palette) +
        "[music]\nenabled = true\nresume_on_startup = false\n",
    });

    test("a track of the music folder plays from the panel and is found at its place after a reload", async ({
      page,
      launcher,
      problems,
    }) => {
      // Playing, a reload and three pictures: more than the default minute on a busy machine.
      test.setTimeout(150_000);
      void problems;
      mkdirSync(join(launcher.dataRoot, "music"), { recursive: true });
      writeFileSync(join(launcher.dataRoot, "music", "Morning Tone.wav"), toneWav(30));
      writeFileSync(join(launcher.dataRoot, "music", "notes.txt"), "not a track");
      await launcher.open(page);

      await page.click("[data-nav=music]");
      const panel = page.locator("[data-music-panel]");
      await expect(panel).toBeVisible();
      await expect(panel.locator("[data-music-track]")).toHaveCount(1);
      await expect(panel.locator("[data-music-title]")).toHaveText("Morning Tone.wav");
      await expect(panel.locator("[data-music-time]")).toContainText("00:30");

      await panel.locator("[data-music-play]").click();
      await expect.poll(async () => (await musicState(page)).currentTime, { timeout: 20_000 }).toBeGreaterThan(1.5);
      expect((await musicState(page)).isPlaying).toBe(true);
      await expect(panel.locator("[data-music-time]")).not.toContainText(/^00:00/);
      const [a, b] = await twoSpectra(page);
      expect(a.some((v) => v > -100), "the spectrum hears the track").toBe(true);
      expect(a).not.toEqual(b);

      if (language === "en_us") {
        // Previous after more than 3 s restarts the track.
        await expect.poll(async () => (await musicState(page)).currentTime, { timeout: 20_000 }).toBeGreaterThan(3.5);
        await panel.locator("[data-music-prev]").click();
        await expect.poll(async () => (await musicState(page)).currentTime).toBeLessThan(3);
        await expect.poll(async () => (await musicState(page)).currentTime, { timeout: 20_000 }).toBeGreaterThan(1.5);
      }

      await settled(page);
      await expectNoCutText(panel);
      await expectNoRawKeys(page);
      await page.screenshot({ path: `${SCREENS}/music-playing-${language}-${palette}-840.png` });
      await page.setViewportSize({ width: 1600, height: 1000 });
      await page.screenshot({ path: `${SCREENS}/music-playing-${language}-${palette}-1600.png` });
      await page.setViewportSize({ width: 840, height: 532 });

      await panel.locator("[data-music-play]").click();
      await expect.poll(async () => (await musicState(page)).isPlaying).toBe(false);
      const paused = (await musicState(page)).currentTime;
      expect(paused).toBeGreaterThan(1.5);

      // Escape closes the panel; the music button opens it again.
      await panel.focus();
      await page.keyboard.press("Escape");
      await expect(panel).toBeHidden();

      await page.reload();
      await page.locator("main[data-page]").waitFor();
      await expect.poll(async () => (await musicState(page)).track).toBe("Morning Tone.wav");
      await expect.poll(async () => Math.abs((await musicState(page)).currentTime - paused)).toBeLessThan(0.5);
      expect((await musicState(page)).isPlaying).toBe(false);
      await page.click("[data-nav=music]");
      await expect(panel.locator("[data-music-time]")).not.toContainText(/^00:00/);
    });
  });
}

test.describe("with the music off", () => {
  test.use({ configToml: "[music]\nenabled = false\n" });

  test("the title bar has no music button", async ({ app }) => {
    await expect(app.locator("main[data-page=game]")).toBeVisible();
    await expect(app.locator("[data-nav=music]")).toHaveCount(0);
  });
});
