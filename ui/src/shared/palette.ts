import { onBeforeUnmount, shallowRef, type ShallowRef } from "vue";

// Canvas drawings take their colours from the palette variables of the page body (style.css), as a style sheet
// would, and draw again when the palette changes: the body's "theme-*" class is the only thing that changes
// them.

export const PALETTE_COLOURS = [
  "text",
  "subtext",
  "overlay",
  "surface0",
  "surface1",
  "surface2",
  "base",
  "mantle",
  "crust",
  "blue",
  "lavender",
  "mauve",
  "red",
  "green",
] as const;

export type PaletteColour = (typeof PALETTE_COLOURS)[number];
export type Rgb = readonly [number, number, number]; // 0-255 each
export type Palette = Readonly<Record<PaletteColour, Rgb>>;

// "#rgb", "#rrggbb" or "rgb(r, g, b)" as a custom property holds it; anything else is null.
export function parseColour(text: string): Rgb | null {
  const s = text.trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(s);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join("") : hex[1];
    const byte = (i: number) => parseInt(h.slice(i, i + 2), 16);
    return [byte(0), byte(2), byte(4)];
  }
  const rgb = /^rgba?\(\s*(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)[\s,]+(\d+(?:\.\d+)?)/i.exec(s);
  return rgb ? ([Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] as const) : null;
}

// Unset or unreadable variables fall back to grey rather than failing a drawing.
export function readPalette(element: Element = document.body): Palette {
  const style = getComputedStyle(element);
  const entries = PALETTE_COLOURS.map((name) => [
    name,
    parseColour(style.getPropertyValue(`--${name}`)) ?? ([128, 128, 128] as const),
  ]);
  return Object.fromEntries(entries) as Palette;
}

export function cssColour([r, g, b]: Rgb): string {
  return `rgb(${r}, ${g}, ${b})`;
}

// The palette now, updated whenever the body's class changes, for the life of the calling component.
export function usePalette(): ShallowRef<Palette> {
  const palette = shallowRef(readPalette());
  const observer = new MutationObserver(() => {
    const next = readPalette();
    if (PALETTE_COLOURS.some((c) => next[c].join() !== palette.value[c].join())) palette.value = next;
  });
  observer.observe(document.body, { attributes: true, attributeFilter: ["class"] });
  onBeforeUnmount(() => observer.disconnect());
  return palette;
}
