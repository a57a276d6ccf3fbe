import { onBeforeUnmount, type Ref, ref, watch } from "vue";

// Which entries of a long list are in the page: those in sight in the panel that scrolls the list, and a few on
// either side. Entries differ in height (a description may wrap): an entry's height is measured once it is drawn,
// and those not drawn yet are taken to be as tall as the drawn ones on average. The space of the entries left
// out is kept as padding above and below, so the scroll bar tells the whole list. A panel of hundreds of mods
// builds a screenful of entries, not hundreds; the keyboard's focus moving to the last entry drawn scrolls it
// into sight, which draws the next ones.
export interface ListWindow {
  start: Ref<number>;
  end: Ref<number>;
  // Padding above the first entry drawn and below the last one, in pixels.
  before: Ref<number>;
  after: Ref<number>;
}

export const OVERSCAN = 6;
// Entries drawn before anything is measured.
export const FIRST = 20;
const GUESS = 64;

// The nearest ancestor that scrolls vertically (the panel's body).
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === "auto" || overflowY === "scroll") return p;
  }
  return null;
}

// The entries from `start` up to (not including) `end` to draw, given the heights known (one per entry, or
// undefined), the gap between entries, and the part of the list in sight (pixels from the list's top).
export function windowOf(
  heights: readonly (number | undefined)[],
  count: number,
  gap: number,
  viewTop: number,
  viewBottom: number,
  overscan = OVERSCAN,
): { start: number; end: number; before: number; after: number } {
  let known = 0;
  let measured = 0;
  for (let i = 0; i < count; i++) {
    const h = heights[i];
    if (h !== undefined) {
      known += h;
      measured++;
    }
  }
  const guess = measured > 0 ? known / measured : GUESS;
  const pitch = (i: number): number => (heights[i] ?? guess) + gap;
  let y = 0;
  let first = 0;
  while (first < count && y + pitch(first) <= viewTop) y += pitch(first++);
  let last = first;
  let bottom = y;
  while (last < count && bottom < viewBottom) bottom += pitch(last++);
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, last + overscan);
  let before = 0;
  for (let i = 0; i < start; i++) before += pitch(i);
  let after = 0;
  for (let i = end; i < count; i++) after += pitch(i);
  return { start, end, before, after };
}

// `list` is the element holding the entries, each marked with `data-window-index` (its place in the whole list).
export function useWindowedList(list: Readonly<Ref<HTMLElement | null>>, count: Readonly<Ref<number>>): ListWindow {
  const start = ref(0);
  const end = ref(Math.min(count.value, FIRST));
  const before = ref(0);
  const after = ref(0);
  let heights: (number | undefined)[] = [];
  let scroller: HTMLElement | null = null;
  let gap = 0;
  let frame = 0;

  function measure(el: HTMLElement): void {
    for (const child of el.children) {
      const index = Number((child as HTMLElement).dataset.windowIndex);
      if (Number.isInteger(index)) heights[index] = child.getBoundingClientRect().height;
    }
  }

  function update(): void {
    frame = 0;
    const el = list.value;
    if (!el || !scroller) return;
    measure(el);
    const listTop = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    const viewTop = scroller.scrollTop - listTop;
    const w = windowOf(heights, count.value, gap, viewTop, viewTop + scroller.clientHeight);
    start.value = w.start;
    end.value = w.end;
    before.value = w.before;
    after.value = w.after;
  }

  function schedule(): void {
    if (!frame) frame = requestAnimationFrame(update);
  }

  // Newly drawn entries are measured, which may show that more or fewer are in sight.
  watch([start, end], schedule, { flush: "post" });
  watch(count, (n) => {
    // Another list: what was measured belonged to the old one.
    heights = [];
    end.value = Math.min(n, Math.max(end.value, FIRST));
    start.value = Math.min(start.value, end.value);
    schedule();
  });

  // The list comes and goes with what the panel shows (loading, an error, the entries).
  let resize: ResizeObserver | null = null;
  function detach(): void {
    scroller?.removeEventListener("scroll", schedule);
    resize?.disconnect();
    resize = null;
    scroller = null;
  }
  watch(
    list,
    (el) => {
      detach();
      if (!el) return;
      scroller = scrollerOf(el);
      gap = parseFloat(getComputedStyle(el).rowGap) || 0;
      scroller?.addEventListener("scroll", schedule, { passive: true });
      // A narrower panel wraps descriptions onto more lines: heights are measured again.
      resize = new ResizeObserver(schedule);
      resize.observe(el);
      schedule();
    },
    { immediate: true, flush: "post" },
  );
  onBeforeUnmount(() => {
    detach();
    cancelAnimationFrame(frame);
  });

  return { start, end, before, after };
}
