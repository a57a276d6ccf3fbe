import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it } from "vitest";

import { type Page, useNavigationStore } from "../../src/stores/navigation";

beforeEach(() => setActivePinia(createPinia()));

type Step = Page | "back";

describe("navigation", () => {
  it.each<[string, Step[], Page, Page[]]>([
    ["goes to a page and back", ["settings", "back"], "game", []],
    ["does not stack the same page twice", ["settings", "settings", "back"], "game", []],
    ["back with an empty history stays", ["back"], "game", []],
    ["walks back through several pages", ["settings", "accounts", "back"], "settings", ["game"]],
    ["never returns to the launch page", ["launch", "settings", "back"], "game", []],
    ["keeps the pages before a launch", ["settings", "launch", "accounts", "back", "back"], "game", []],
  ])("%s", (_, steps, page, history) => {
    const nav = useNavigationStore();
    for (const s of steps) {
      if (s === "back") nav.back();
      else nav.navigate(s);
    }
    expect(nav.currentPage).toBe(page);
    expect(nav.history).toEqual(history);
  });
});
