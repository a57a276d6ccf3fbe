// The palette on the page body: exactly one class "theme-<palette>" ("-hc" appended for high contrast), and
// "no-animations" while animations are off. While the palette changes the body carries "changing-theme" for
// 300 ms, and a rule for its descendants makes colours move together instead of each at its own speed.

import type { PaletteName } from "./types";

export const PALETTES: readonly PaletteName[] = ["Latte", "Frappe", "Macchiato", "Mocha"];
export const PALETTE_LABELS: Record<PaletteName, string> = {
  Latte: "Latte",
  Frappe: "Frappé",
  Macchiato: "Macchiato",
  Mocha: "Mocha",
};

export interface ThemeChoice {
  palette: PaletteName;
  followSystem: boolean;
  highContrast: boolean;
  systemDark: boolean;
}

export function themeClass(c: ThemeChoice): string {
  const palette = c.followSystem ? (c.systemDark ? "Mocha" : "Latte") : PALETTES.includes(c.palette) ? c.palette : "Mocha";
  return `theme-${palette}${c.highContrast ? "-hc" : ""}`;
}

const CHANGE_MS = 300;
let changeTimer: ReturnType<typeof setTimeout> | undefined;

export function applyTheme(body: HTMLElement, c: ThemeChoice): void {
  const wanted = themeClass(c);
  const current = [...body.classList].filter((n) => n.startsWith("theme-"));
  if (current.length === 1 && current[0] === wanted) return;
  const changing = current.length > 0;
  body.classList.remove(...current);
  body.classList.add(wanted);
  if (!changing) return;
  body.classList.add("changing-theme");
  clearTimeout(changeTimer);
  changeTimer = setTimeout(() => body.classList.remove("changing-theme"), CHANGE_MS);
}

export function applyAnimations(body: HTMLElement, disabled: boolean): void {
  body.classList.toggle("no-animations", disabled);
}

// Whether the system is in dark mode, now and whenever it changes.
export function followSystemDark(onChange: (dark: boolean) => void): () => void {
  const query = window.matchMedia?.("(prefers-color-scheme: dark)");
  if (!query) {
    onChange(false);
    return () => {};
  }
  const handler = (e: MediaQueryListEvent) => onChange(e.matches);
  query.addEventListener("change", handler);
  onChange(query.matches);
  return () => query.removeEventListener("change", handler);
}
