// The music player in the real window: a track of the music folder is loaded from the asset scheme (fetched
// into a Blob URL, as the web view's media player reads no custom scheme) and the panel shows its length.
// Whether it sounds is the browser suite's to show: this desktop has no sound device, so no audio context
// starts in the window.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { monoWav } from "../wav";
import { expect, test } from "./fixture";

test.use({
  configToml: 'language = "en_us"\n[music]\nenabled = true\nresume_on_startup = false\n',
});

// A 440 Hz tone at 8 kHz.
const toneWav = (seconds: number) => monoWav(seconds, 8000, (i) => 0.37 * Math.sin((2 * Math.PI * 440 * i) / 8000));

test("a track of the music folder is loaded from the asset scheme", async ({ window, launcher }) => {
  const { driver } = window;
  mkdirSync(join(launcher.dataRoot, "music"), { recursive: true });
  writeFileSync(join(launcher.dataRoot, "music", "Long Tone.wav"), toneWav(60));
  await driver.navigate().refresh();
  await window.find("main[data-page=game]");

  await window.click("[data-nav=music]");
  await window.find("[data-music-panel] [data-music-track]");
  // The player's store, as the page holds it: the first track is loaded at the start, ready to play.
  const state = () =>
    driver.executeScript<{ duration: number; error: string; track: string | null }>(() => {
      const host = document.querySelector("#window") as unknown as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, unknown>> } } } };
      };
      const music = host.__vue_app__.config.globalProperties.$pinia._s.get("music")!;
      return {
        duration: music.duration as number,
        error: music.error as string,
        track: (music.currentTrack as { name: string } | null)?.name ?? null,
      };
    });
  await window.until("the track's length to be known", async () => Math.round((await state()).duration) === 60);
  const now = await state();
  expect([now.track, now.error]).toEqual(["Long Tone.wav", ""]);
  expect(await window.text("[data-music-panel] [data-music-time]")).toContain("01:00");
});
