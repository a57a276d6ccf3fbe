// @vitest-environment happy-dom
import { enableAutoUnmount, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createCatalogue } from "../i18n";
import { expectFramesFollowThePage, fakeFrames, fakeSize } from "../../tests/unit/fakeFrames";
import BeatMap from "./BeatMap.vue";
import type { SpectrumSource } from "./visualiser";

enableAutoUnmount(afterEach);
afterEach(() => vi.unstubAllGlobals());

// Records the bars drawn: one fillRect per bar.
let bars: { x: number; y: number; w: number; h: number }[][] = [];
beforeEach(() => {
  bars = [];
  const ctx = {
    setTransform() {},
    clearRect() {
      bars.push([]);
    },
    createLinearGradient: () => ({ addColorStop() {} }),
    fillRect(x: number, y: number, w: number, h: number) {
      bars.at(-1)!.push({ x, y, w, h });
    },
    fillStyle: "",
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(ctx as unknown as RenderingContext);
});

function analyser(): SpectrumSource & { reads: number } {
  return {
    fftSize: 2048,
    reads: 0,
    get frequencyBinCount() {
      return this.fftSize / 2;
    },
    context: { sampleRate: 48000 },
    getFloatFrequencyData(a: Float32Array) {
      this.reads++;
      a.fill(-35);
    },
  };
}

const options = { global: { plugins: [createCatalogue()] } };

describe("visualiser", () => {
  it("sizes the analyser for its width and draws a frame each frame only while music plays", async () => {
    fakeSize(800, 40);
    const frames = fakeFrames();
    const source = analyser();
    const w = mount(BeatMap, { props: { source, playing: false }, ...options });
    expect(source.fftSize).toBe(1024); // 80 bars
    expect(frames.pending()).toBe(0);
    expect(bars.at(-1)!.length).toBe(80);
    expect(bars.at(-1)!.every((b) => b.h === 2 && b.y === 38)).toBe(true);

    await w.setProps({ playing: true });
    for (let i = 0; i < 3; i++) frames.run();
    expect(source.reads).toBe(3);
    expect(frames.pending()).toBe(1);
    const drawn = bars.at(-1)!;
    expect(drawn.every((b) => b.h === 40)).toBe(true); // an even spectrum stands at its own peak
    expect(drawn[1].x - drawn[0].x - drawn[0].w).toBeCloseTo(drawn[0].w / 4, 9);

    await w.setProps({ playing: false });
    expect(frames.pending()).toBe(0);
    expect(bars.at(-1)!.every((b) => b.h === 2)).toBe(true);
  });

  it("stops asking for frames when hidden or unmounted", () => {
    fakeSize(400, 30);
    const frames = fakeFrames();
    const source = analyser();
    const w = mount(BeatMap, { props: { source, playing: true }, ...options });
    expectFramesFollowThePage(frames, () => w.unmount());
  });

  it("is named for screen readers", () => {
    fakeSize(400, 30);
    fakeFrames();
    const w = mount(BeatMap, { props: { source: null, playing: true }, ...options });
    expect(w.find("canvas").attributes()).toMatchObject({ role: "img", "aria-label": "音乐频谱" });
  });
});
