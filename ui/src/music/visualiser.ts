// The footer's spectrum: how many bars a width holds, which analyser size feeds them, where each bar reads the
// spectrum and how tall it stands.

// What the visualiser needs of the player's spectrum analyser (an AnalyserNode is one).
export interface SpectrumSource {
  fftSize: number;
  readonly frequencyBinCount: number;
  readonly context: { readonly sampleRate: number };
  getFloatFrequencyData(array: Float32Array<ArrayBuffer>): void;
}

export const LOW_HZ = 200;
export const HIGH_HZ = 4000;
export const SILENCE_DB = -70;
export const PEAK_DECAY = 0.97;
export const PEAK_FLOOR = 0.05;

// One bar per 10 pixels, between 32 and 256.
export function barCount(width: number): number {
  return Math.min(256, Math.max(32, Math.floor(width / 10)));
}

// The smallest power of two from 256 up with at least eight transform points per bar, at most 16384.
export function transformSize(bars: number): number {
  let size = 256;
  while (size < 8 * bars && size < 16384) size *= 2;
  return size;
}

// Where bar i of n reads the spectrum, in (fractional) frequency bins: 200 Hz to 4000 Hz, evenly spaced on a
// logarithmic scale.
export function barPositions(bars: number, sampleRate: number, fftSize: number): number[] {
  const binHz = sampleRate / fftSize;
  return Array.from({ length: bars }, (_, i) => {
    const share = bars > 1 ? i / (bars - 1) : 0;
    return (LOW_HZ * (HIGH_HZ / LOW_HZ) ** share) / binHz;
  });
}

// The level at a fractional bin, read between its two neighbours on a straight line.
export function levelAt(spectrum: ArrayLike<number>, position: number): number {
  const last = spectrum.length - 1;
  if (last < 0) return SILENCE_DB;
  const p = Math.min(Math.max(position, 0), last);
  const i = Math.floor(p);
  const j = Math.min(i + 1, last);
  return spectrum[i] + (spectrum[j] - spectrum[i]) * (p - i);
}

// -70 dB and below (silence, and the analyser's -Infinity) is 0; 0 dB is 1.
export function unitOfDecibels(db: number): number {
  return db > SILENCE_DB ? (db - SILENCE_DB) / -SILENCE_DB : 0;
}

// The running peak the heights are measured against: it follows a louder frame at once, otherwise sinks by 3 %
// a frame, and never below the floor, so quiet passages are not blown up to full height.
export function nextPeak(peak: number, frameMax: number): number {
  return Math.max(frameMax, peak * PEAK_DECAY, PEAK_FLOOR);
}

// The bars' heights (0 to 1) for one frame of the spectrum, and the peak for the next frame.
export function frameHeights(
  spectrum: ArrayLike<number>,
  positions: readonly number[],
  peak: number,
): { heights: number[]; peak: number } {
  const units = positions.map((p) => unitOfDecibels(levelAt(spectrum, p)));
  const next = nextPeak(peak, Math.max(0, ...units));
  return { heights: units.map((u) => Math.min(1, u / next)), peak: next };
}

// The bars fill the width; a gap of a quarter of a bar's width separates two neighbours.
export function barGeometry(width: number, bars: number): { barWidth: number; step: number } {
  const barWidth = width / (bars + (bars - 1) / 4);
  return { barWidth, step: barWidth * 1.25 };
}
