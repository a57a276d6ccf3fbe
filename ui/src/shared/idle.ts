// Runs `run` once the page next has a moment with nothing to do, or after `timeout` ms at most when given; a web
// view without idle callbacks waits `fallbackMs` instead. Answers how to call it off.
export function whenIdle(run: () => void, { timeout, fallbackMs }: { timeout?: number; fallbackMs: number }): () => void {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(run, timeout === undefined ? undefined : { timeout });
    return () => cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, fallbackMs);
  return () => clearTimeout(id);
}
