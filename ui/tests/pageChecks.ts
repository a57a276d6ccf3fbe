// Checks of what a page shows, written to run inside the page: the Chromium tests hand them to Playwright,
// the real-window tests to the WebDriver. Each travels as its own source text, so it names nothing from
// outside itself.

export interface Offender {
  text: string;
  where: string;
}

// Text the player cannot read whole: text that runs past the box of an element that hides what overflows
// (hidden or clipped overflow, ellipsis), which is also how a fixed-width control cuts its label. Boxes that
// scroll are not counted: their content is there to scroll to.
export function findCutText(top: Element): Offender[] {
  const out: { text: string; where: string }[] = [];
  const clips = (el: Element) => {
    const s = getComputedStyle(el);
    return ["hidden", "clip"].includes(s.overflowX) || ["hidden", "clip"].includes(s.overflowY);
  };
  const scrolls = (el: Element) => {
    const s = getComputedStyle(el);
    return ["auto", "scroll"].includes(s.overflowY) || ["auto", "scroll"].includes(s.overflowX);
  };
  const describe = (el: Element) =>
    [...el.attributes].filter((a) => a.name.startsWith("data-") || a.name === "class").map((a) => `${a.name}="${a.value}"`).join(" ") ||
    el.tagName.toLowerCase();
  const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent?.trim() ?? "";
    const parent = node.parentElement;
    // Text kept for screen readers alone sits in a box of one pixel on purpose.
    if (!text || !parent || parent.closest("script, style, [hidden], .visually-hidden")) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    // A line's glyph boxes reach past its line box by the font's own ascent and descent when the line height
    // is the smaller (CJK fonts in a 1.2 line; WebKit measures a text range by those boxes): the text holds
    // the line box it was given, so that is what is compared.
    const lineHeight = parseFloat(getComputedStyle(parent).lineHeight);
    const rects = [...range.getClientRects()]
      .filter((r) => r.width > 0 && r.height > 0)
      .map((r) => {
        const over = Number.isFinite(lineHeight) && r.height > lineHeight ? (r.height - lineHeight) / 2 : 0;
        return { left: r.left, right: r.right, top: r.top + over, bottom: r.bottom - over };
      });
    if (rects.length === 0 || getComputedStyle(parent).visibility === "hidden") continue;
    const cut = (() => {
      for (let el: Element | null = parent; el && el !== document.documentElement; el = el.parentElement) {
        // Text a scrolling box holds out of sight is there to scroll to, whatever clips further out.
        if (scrolls(el)) break;
        if (!clips(el)) continue;
        if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow === "ellipsis") return true;
        const box = el.getBoundingClientRect();
        const s = getComputedStyle(el);
        const hx = ["hidden", "clip"].includes(s.overflowX);
        const hy = ["hidden", "clip"].includes(s.overflowY);
        for (const r of rects) {
          if (hx && (r.left < box.left - 1 || r.right > box.right + 1)) return true;
          if (hy && (r.top < box.top - 1 || r.bottom > box.bottom + 1)) return true;
        }
      }
      return false;
    })();
    if (cut) out.push({ text, where: describe(parent) });
  }
  return out;
}

// Visible text that looks like a message key ("app.search") rather than a message: a key the active set
// and English both lack, or a key a view forgot to look up. Titles and placeholders count too.
export function findRawKeys(): Offender[] {
  const key = /^[a-z]+(\.[a-zA-Z0-9]+){1,}$/;
  const out: { text: string; where: string }[] = [];
  for (const el of document.body.querySelectorAll("*")) {
    if (el.closest("script, style")) continue;
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent?.trim() ?? "");
    const attributes = ["title", "placeholder", "aria-label"].map((a) => el.getAttribute(a)?.trim() ?? "");
    for (const text of [...own, ...attributes]) if (key.test(text)) out.push({ text, where: el.tagName.toLowerCase() });
  }
  return out;
}

// True once every animation and transition of the page has run (endless ones, such as a spinner's, aside).
export function animationsSettled(): boolean {
  return document
    .getAnimations()
    .every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity);
}
