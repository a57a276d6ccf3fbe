// The value a slider settles on: within [min, max] and on the grid of `step` counted from `min`. Rounded
// to the step's decimals so that 0.1 steps give 0.3, not 0.30000000000000004.
export function snap(value: number, min: number, max: number, step: number): number {
  if (!Number.isFinite(value)) return min;
  const lo = Math.min(min, max);
  const hi = Math.max(min, max);
  const s = step > 0 ? step : 1;
  const decimals = Math.max(decimalsOf(s), decimalsOf(lo));
  let v = lo + Math.round((value - lo) / s) * s;
  // The last step may overshoot a max that is not on the grid: the highest grid point below it stands.
  if (v > hi + 1e-9) v -= s;
  v = Math.min(hi, Math.max(lo, v));
  return Number(v.toFixed(decimals));
}

function decimalsOf(n: number): number {
  const text = String(n);
  const e = text.match(/e-(\d+)$/);
  if (e) return Number(e[1]);
  const dot = text.indexOf(".");
  return dot < 0 ? 0 : text.length - dot - 1;
}
