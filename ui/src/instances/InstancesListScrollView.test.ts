// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";

import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import type { Instance } from "../types";
import { groupInstances } from "./grouping";
import InstancesListScrollView from "./InstancesListScrollView.vue";

function instance(id: string): Instance {
  return {
    id,
    config: { name: `Pack ${id}`, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
    installed: true,
    last_played: null,
    has_background: false,
  };
}
const list = (...ids: string[]) => groupInstances(ids.map(instance), "none", "");

function setup(ids: string[]) {
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  return mount(InstancesListScrollView, {
    attachTo: document.body,
    props: { groups: list(...ids), expanded: {}, currentId: null, now: 0, backgrounds: {} },
    global: { plugins: [i18n], components: { AppIcon } },
  });
}

const shownIds = () => [...document.querySelectorAll<HTMLElement>("[data-instance]")].map((e) => e.dataset.instance);
const transitions = () => !document.querySelector("[data-instances-list] .rows")!.classList.contains("instant");
const focusedId = () => (document.activeElement as HTMLElement).closest<HTMLElement>("[data-instance]")?.dataset.instance;
const focus = (id: string, control: string) =>
  document.querySelector<HTMLElement>(`[data-instance="${id}"] ${control}`)!.focus();

afterEach(() => {
  document.body.innerHTML = "";
});

// Cards stay in their places when the list changes under them; what the keyboard was on must not change
// with them.
describe("instance list focus", () => {
  it.each([
    ["the star", "[data-star]"],
    ["the card", "[data-card-main]"],
  ])("%s keeps the focus on its instance when the order changes", async (_, control) => {
    const wrapper = setup(["a", "b", "c"]);
    focus("b", control);
    await wrapper.setProps({ groups: list("c", "a", "b") });
    await nextTick();
    expect(shownIds()).toEqual(["c", "a", "b"]);
    expect(focusedId()).toBe("b");
    expect(document.activeElement!.matches(control)).toBe(true);
  });

  it("lets go of the focus when its instance leaves the list", async () => {
    const wrapper = setup(["a", "b", "c"]);
    focus("b", "[data-star]");
    await wrapper.setProps({ groups: list("a", "c") });
    await nextTick();
    expect(shownIds()).toEqual(["a", "c"]);
    expect(focusedId()).toBeUndefined();
  });
});

describe("instance list rows", () => {
  it("keeps a few more rows around the window while it scrolls than at rest, and no transitions meanwhile", async () => {
    vi.useFakeTimers();
    try {
      setup(Array.from({ length: 100 }, (_, i) => `i${i}`));
      await nextTick();
      const atRest = shownIds().length;
      document.querySelector("[data-instances-list]")!.dispatchEvent(new Event("scroll"));
      await nextTick();
      expect(shownIds().length).toBe(atRest + 3);
      expect(transitions()).toBe(false);
      // Scrolled on: the time to rest starts again.
      vi.advanceTimersByTime(150);
      document.querySelector("[data-instances-list]")!.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(150);
      await nextTick();
      expect(shownIds().length).toBe(atRest + 3);
      vi.advanceTimersByTime(100);
      await nextTick();
      expect(shownIds()).toEqual(Array.from({ length: atRest }, (_, i) => `i${i}`));
      expect(transitions()).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("rewrites its cards without transitions when the list changes, and has them again once it is still", async () => {
    vi.useFakeTimers();
    try {
      const wrapper = setup(["a", "b", "c"]);
      await nextTick();
      expect(transitions()).toBe(true);
      await wrapper.setProps({ groups: list("c", "b") });
      expect(shownIds()).toEqual(["c", "b"]);
      expect(transitions()).toBe(false);
      vi.advanceTimersByTime(200);
      await nextTick();
      expect(transitions()).toBe(true);
      // A new "now" (the relative times) moves no card.
      await wrapper.setProps({ now: 60_000 });
      expect(transitions()).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
