import { describe, expect, it } from "vitest";

import { barCount, barGeometry, barPositions, frameHeights, levelAt, nextPeak, transformSize, unitOfDecibels } from "./visualiser";

describe("visualiser", () => {
  it.each([
    [0, 32, 256],
    [100, 32, 256],
    [329, 32, 256],
    [800, 80, 1024],
    [1280, 128, 1024],
    [1290, 129, 2048],
    [5000, 256, 2048],
  ])("a width of %i px holds %i bars fed by a transform of %i", (width, bars, size) => {
    expect(barCount(width)).toBe(bars);
    expect(transformSize(bars)).toBe(size);
  });

  it.each([
    [1, 256],
    [32, 256],
    [33, 512],
    [2048, 16384],
    [4096, 16384],
  ])("the transform for %i bars is %i, never above 16384", (bars, size) => {
    expect(transformSize(bars)).toBe(size);
  });

  it("reads 200 Hz to 4000 Hz on a logarithmic scale", () => {
    // 48 kHz over 2048 points: 23.4375 Hz a bin.
    const p = barPositions(5, 48000, 2048);
    const hz = p.map((x) => x * 23.4375);
    expect(hz[0]).toBeCloseTo(200, 6);
    expect(hz[4]).toBeCloseTo(4000, 6);
    expect(hz[2]).toBeCloseTo(Math.sqrt(200 * 4000), 6);
    for (let i = 1; i < 4; i++) expect(hz[i + 1] / hz[i]).toBeCloseTo(hz[i] / hz[i - 1], 9);
  });

  it.each([
    [2, -10],
    [2.25, -15],
    [2.5, -20],
    [3, -30],
    [-1, -40], // before the first bin: the first
    [9, -50], // after the last: the last
  ])("the level at bin %f is %f", (position, level) => {
    expect(levelAt([-40, -20, -10, -30, -50], position)).toBeCloseTo(level, 9);
  });

  it.each([
    [0, 1],
    [-35, 0.5],
    [-69.3, 0.01],
    [-70, 0],
    [-100, 0],
    [-Infinity, 0],
  ])("%f dB is %f", (db, unit) => {
    expect(unitOfDecibels(db)).toBeCloseTo(unit, 9);
  });

  it("measures heights against a peak that sinks by 3 % a frame down to 0.05", () => {
    expect(nextPeak(1, 0.2)).toBeCloseTo(0.97, 9);
    expect(nextPeak(0.5, 0.8)).toBe(0.8);
    expect(nextPeak(0.051, 0)).toBe(0.05);
    let peak = 1;
    for (let i = 0; i < 200; i++) peak = nextPeak(peak, 0);
    expect(peak).toBe(0.05);

    const positions = [0, 1];
    const loud = frameHeights([-35, -70], positions, 0.05);
    expect(loud.peak).toBeCloseTo(0.5, 9);
    expect(loud.heights).toEqual([1, 0]);
    const quieter = frameHeights([-52.5, -70], positions, loud.peak);
    expect(quieter.peak).toBeCloseTo(0.485, 9);
    expect(quieter.heights[0]).toBeCloseTo(0.25 / 0.485, 9);
    // Silence stays flat: nothing is divided by a peak of 0.
    expect(frameHeights([-Infinity, -Infinity], positions, 0).heights).toEqual([0, 0]);
  });

  it("leaves a gap of a quarter of a bar between bars that fill the width", () => {
    const { barWidth, step } = barGeometry(161, 32);
    expect(step - barWidth).toBeCloseTo(barWidth / 4, 9);
    expect(31 * step + barWidth).toBeCloseTo(161, 9);
  });
});
