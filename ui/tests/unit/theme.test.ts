// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";

import { applyAnimations, applyTheme, type ThemeChoice, themeClass } from "../../src/theme";

const choice = (c: Partial<ThemeChoice>): ThemeChoice => ({
  palette: "Mocha",
  followSystem: false,
  highContrast: false,
  systemDark: false,
  ...c,
});

describe("palette class", () => {
  it.each<[Partial<ThemeChoice>, string]>([
    [{ palette: "Frappe" }, "theme-Frappe"],
    [{ palette: "Macchiato", highContrast: true }, "theme-Macchiato-hc"],
    [{ palette: "Frappe", followSystem: true, systemDark: false }, "theme-Latte"],
    [{ palette: "Frappe", followSystem: true, systemDark: false, highContrast: true }, "theme-Latte-hc"],
    [{ palette: "Latte", followSystem: true, systemDark: true }, "theme-Mocha"],
    [{ palette: "Espresso" as never }, "theme-Mocha"],
  ])("%j gives %s", (c, cls) => {
    expect(themeClass(choice(c))).toBe(cls);
  });
});

describe("applying the palette", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.className = "";
    document.body.innerHTML = "";
  });

  it("keeps exactly one theme class and marks the body alone for 300 ms on a change only", () => {
    vi.useFakeTimers();
    document.body.innerHTML = "<div><span></span></div>";
    applyTheme(document.body, choice({ palette: "Latte" }));
    expect(document.body.className).toBe("theme-Latte");
    expect(document.querySelectorAll(".changing-theme")).toHaveLength(0);

    applyTheme(document.body, choice({ palette: "Latte", highContrast: true }));
    expect([...document.body.classList]).toEqual(["theme-Latte-hc", "changing-theme"]);
    expect(document.querySelectorAll(".changing-theme")).toHaveLength(1);
    vi.advanceTimersByTime(299);
    expect(document.body.classList).toContain("changing-theme");
    vi.advanceTimersByTime(1);
    expect(document.querySelectorAll(".changing-theme")).toHaveLength(0);
    expect(document.body.className).toBe("theme-Latte-hc");

    applyTheme(document.body, choice({ palette: "Latte", highContrast: true }));
    expect(document.body.className).toBe("theme-Latte-hc");
  });

  it("puts no-animations on the body while animations are off", () => {
    applyAnimations(document.body, true);
    expect(document.body.classList).toContain("no-animations");
    applyAnimations(document.body, false);
    expect(document.body.classList).not.toContain("no-animations");
  });
});
