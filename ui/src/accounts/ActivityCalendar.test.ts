// @vitest-environment happy-dom
import { enableAutoUnmount, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";

import { createCatalogue } from "../i18n";
import ActivityCalendar from "./ActivityCalendar.vue";

enableAutoUnmount(afterEach);

const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 15).getTime() / 1000;

function calendar() {
  const i18n = createCatalogue();
  return mount(ActivityCalendar, {
    props: { launchTimes: [at(2025, 6, 18), at(2025, 6, 18), at(2025, 3, 5), at(2024, 6, 17)], today: new Date(2025, 5, 18, 20) },
    global: { plugins: [i18n] },
    attachTo: document.body,
  });
}

describe("activity calendar view", () => {
  it("shows a named cell a day with its level, and the month and weekday labels", () => {
    const w = calendar();
    const cells = w.findAll("[role=gridcell]");
    expect(cells.length).toBe(366);
    expect(w.findAll("[role=row]").length).toBe(7);
    expect(cells.filter((c) => !c.classes("level-0")).map((c) => c.attributes("data-day"))).toEqual([
      "2025-03-05",
      "2025-06-18",
    ]);
    const today = w.find('[data-day="2025-06-18"]');
    expect(today.attributes("aria-label")).toBe("2025-06-18 · 2 次启动");
    expect(today.attributes("tabindex")).toBe("0");
    expect(cells.filter((c) => c.attributes("tabindex") === "0").length).toBe(1);
    expect(w.findAll(".month").map((m) => m.text())).toEqual([
      "6月", "7月", "8月", "9月", "10月", "11月", "12月", "1月", "2月", "3月", "4月", "5月", "6月",
    ]);
    expect(w.findAll(".weekday").map((m) => m.text())).toEqual(["周一", "周三", "周五"]);
  });

  it("moves the focus with the arrow keys and shows the focused day's tooltip", async () => {
    const w = calendar();
    const today = w.find('[data-day="2025-06-18"]');
    await today.trigger("focus");
    expect(w.find(".tooltip").text()).toBe("2025-06-18 · 2 次启动");
    await today.trigger("keydown", { key: "ArrowLeft" });
    await nextTick();
    const weekBefore = w.find('[data-day="2025-06-11"]');
    expect(document.activeElement).toBe(weekBefore.element);
    expect(weekBefore.attributes("tabindex")).toBe("0");
    expect(today.attributes("tabindex")).toBe("-1");
    await weekBefore.trigger("keydown", { key: "Home" });
    await nextTick();
    expect(document.activeElement?.getAttribute("data-day")).toBe("2024-06-18");
    await w.find('[data-day="2024-06-18"]').trigger("keydown", { key: "ArrowUp" }); // nothing before the first day
    await nextTick();
    expect(document.activeElement?.getAttribute("data-day")).toBe("2024-06-18");
  });
});
