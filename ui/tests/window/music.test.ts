// The music player in the real window: a track of the music folder streams from the window's media server (the
// web view's media player reads no custom scheme) and plays. This desktop has no sound device, so no audio
// context starts in the window: the track plays without the analyser. Whether it sounds through the analyser is
// the browser suite's to show.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { monoWav } from "../wav";
import { expect, test } from "./fixture";

test.use({
  configToml: 'language = "en_us"\n[music]\nenabled = true\nresume_on_startup = false\n',
});

// A 440 Hz tone at 8 kHz.
const toneWav = (seconds: number) => monoWav(seconds, 8000, (i) => 0.37 * Math.sin((2 * Math.PI * 440 * i) / 8000));

test("a track of the music folder streams and plays", async ({ window, launcher }) => {
  const { driver } = window;
  mkdirSync(join(launcher.dataRoot, "music"), { recursive: true });
  writeFileSync(join(launcher.dataRoot, "music", "Long Tone.wav"), toneWav(60));
  await driver.navigate().refresh();
  await window.find("main[data-page=game]");

  await window.click("[data-nav=music]");
  await window.find("[data-music-panel] [data-music-track]");
  // The player's store, as the page holds it: the first track is loaded at the start, ready to play.
  const state = () =>
    driver.executeScript<{
      duration: number;
      error: string;
      track: string | null;
      playing: boolean;
      time: number;
    }>(() => {
      const host = document.querySelector("#window") as unknown as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, unknown>> } } } };
      };
      const music = host.__vue_app__.config.globalProperties.$pinia._s.get("music")!;
      return {
        duration: music.duration as number,
        error: music.error as string,
        track: (music.currentTrack as { name: string } | null)?.name ?? null,
        playing: music.isPlaying as boolean,
        time: music.currentTime as number,
      };
    });
  await window.until("the track's length to be known", async () => Math.round((await state()).duration) === 60);
  const now = await state();
  expect([now.track, now.error]).toEqual(["Long Tone.wav", ""]);
  expect(await window.text("[data-music-panel] [data-music-time]")).toContain("01:00");

  // Played without waiting for the audio context that never starts here; the time goes on.
  await window.click("[data-music-panel] [data-music-play]");
  await window.until("the track to have played a while", async () => {
    const s = await state();
    return s.playing && s.time > 1.5;
  });
  expect((await state()).error).toBe("");
  // From the media server, not fetched whole.
  expect(window.output()).not.toContain("A track is loaded whole");
  // Where an audio context started, the analyser hears the tone: the media server let the page read the
  // answers (CORS), without which the analyser would get only silence.
  const heard = () =>
    driver.executeScript<number | null>(() => {
      const host = document.querySelector("#window") as unknown as {
        __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, unknown>> } } } };
      };
      const analyser = host.__vue_app__.config.globalProperties.$pinia._s.get("music")!.analyser as AnalyserNode | null;
      if (!analyser || analyser.context.state !== "running") return null;
      const bins = new Uint8Array(analyser.frequencyBinCount);
      analyser.getByteFrequencyData(bins);
      return bins.reduce((a, b) => Math.max(a, b), 0);
    });
  if ((await heard()) !== null) await window.until("the analyser to hear the tone", async () => ((await heard()) ?? 0) > 0);
});
