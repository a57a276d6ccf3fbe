import { describe, expect, it } from "vitest";

import { createCatalogue, messagesOf } from "../i18n";
import type { LanguageCode } from "../types";
import {
  activityLevel,
  calendarLayout,
  countByDay,
  dayKey,
  dayTooltip,
  labelsThatFit,
  monthLabel,
  sameDayLastYear,
  WEEKDAY_LABELS,
} from "./calendarLayout";

const i18n = createCatalogue();
i18n.global.setLocaleMessage("ru_ru", await messagesOf("ru_ru"));
const inLanguage = (code: LanguageCode) => {
  i18n.global.locale.value = code;
  return i18n.global.t;
};

const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h);

describe("activity calendar", () => {
  it.each([
    [0, 0],
    [1, 1],
    [2, 1],
    [3, 2],
    [5, 2],
    [6, 3],
    [10, 3],
    [11, 4],
    [500, 4],
  ])("%i launches are level %i", (count, level) => {
    expect(activityLevel(count)).toBe(level);
  });

  it.each([
    // today, first day, days, columns, weekday of the first day
    ["a Sunday, which opens a column of its own", local(2023, 6, 18), "2022-06-18", 366, 54, 6],
    ["a leap day", local(2024, 2, 29), "2023-02-28", 367, 53, 2],
    ["a day after a leap day", local(2025, 3, 1), "2024-03-01", 366, 53, 5],
    ["New Year's Day", local(2026, 1, 1), "2025-01-01", 366, 53, 3],
    ["a Saturday, the last row", local(2024, 12, 28), "2023-12-28", 367, 53, 4],
    ["a Sunday after a Saturday year start", local(2022, 1, 2), "2021-01-02", 366, 54, 6],
  ] as const)("from %s: one cell a day from the same day a year ago, in Sunday weeks", (_, today, firstKey, days, columns, firstWeekday) => {
    const layout = calendarLayout(today, new Map());
    expect(layout.days.length).toBe(days);
    expect(layout.columns).toBe(columns);
    expect(layout.days[0].key).toBe(firstKey);
    expect(layout.days[0].weekday).toBe(firstWeekday);
    expect(layout.days.at(-1)!.key).toBe(dayKey(today));
    // Each column runs Sunday to Saturday; consecutive days fill it top to bottom.
    layout.days.forEach((d, i) => {
      expect(d.weekday).toBe(new Date(d.year, d.month - 1, d.day).getDay());
      if (i > 0) expect(d.column).toBe(layout.days[i - 1].column + (d.weekday === 0 ? 1 : 0));
    });
  });

  it("names a month over its first column, and only when it has two or more, but for the current month", () => {
    // From Thursday 2022-06-30: the first column is June's only one, so June goes unnamed there; July starts
    // with the week of Sunday 3 July. The June of this year has four columns and is named.
    const { months, days } = calendarLayout(local(2023, 6, 30), new Map());
    expect(months[0]).toEqual({ month: 7, column: 1, span: 5 });
    expect(days.find((d) => d.key === "2022-07-03")!.column).toBe(1);
    expect(months.map((m) => m.month)).toEqual([7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6]);
    expect(days.find((d) => d.key === "2023-06-04")!.column).toBe(months.at(-1)!.column);
    // Today on Sunday 2 July, alone in its column, is still the current month and keeps its label; the July of
    // last year, from Saturday the 2nd, has columns enough.
    const end = calendarLayout(local(2023, 7, 2), new Map()).months;
    expect(end[0]).toEqual({ month: 7, column: 0, span: 6 });
    expect(end.slice(-2).map((m) => [m.month, m.span])).toEqual([[6, 4], [7, 1]]);
    // A month that starts mid-week is named from its first Sunday on.
    const june = calendarLayout(local(2023, 6, 18), new Map()).months;
    expect(june.slice(0, 2)).toEqual([{ month: 6, column: 0, span: 3 }, { month: 7, column: 3, span: 5 }]);
  });

  it("counts launches per local day and levels each cell", () => {
    const at = (y: number, m: number, d: number, h: number) => local(y, m, d, h).getTime() / 1000;
    const counts = countByDay([at(2024, 3, 7, 0), at(2024, 3, 7, 23), at(2024, 3, 8, 9), ...Array<number>(11).fill(at(2024, 3, 9, 10))]);
    expect(Object.fromEntries(counts)).toEqual({ "2024-03-07": 2, "2024-03-08": 1, "2024-03-09": 11 });
    const layout = calendarLayout(local(2024, 3, 9), counts);
    expect(layout.days.slice(-3).map((d) => [d.count, d.level])).toEqual([[2, 1], [1, 1], [11, 4]]);
    // A launch older than a year is not shown.
    expect(calendarLayout(local(2025, 3, 9), counts).days[0].count).toBe(11);
    expect(calendarLayout(local(2025, 3, 10), counts).days.every((d) => d.count === 0)).toBe(true);
  });

  it.each([
    ["zh_cn", 5, "2024-03-07 · 5 次启动", "3月", ["周一", "周三", "周五"]],
    ["en_us", 1, "2024-03-07 · 1 launch", "Mar", ["Mon", "Wed", "Fri"]],
    ["en_us", 0, "2024-03-07 · 0 launches", "Mar", ["Mon", "Wed", "Fri"]],
    ["ru_ru", 21, "2024-03-07 · 21 запуск", "мар", ["Пн", "Ср", "Пт"]],
    ["ru_ru", 3, "2024-03-07 · 3 запуска", "мар", ["Пн", "Ср", "Пт"]],
  ] as const)("in %s a day with %i launches reads %j", (code, count, tooltip, march, weekdays) => {
    const t = inLanguage(code);
    const day = calendarLayout(local(2024, 3, 7), new Map([["2024-03-07", count]])).days.at(-1)!;
    expect(dayTooltip(day, t)).toBe(tooltip);
    expect(monthLabel(3, t)).toBe(march);
    expect(WEEKDAY_LABELS.map((w) => t(w.key))).toEqual(weekdays);
    expect(WEEKDAY_LABELS.map((w) => w.row)).toEqual([1, 3, 5]);
  });

  it("goes back from a leap day to the 28th", () => {
    expect(dayKey(sameDayLastYear(local(2024, 2, 29)))).toBe("2023-02-28");
    expect(dayKey(sameDayLastYear(local(2024, 12, 31)))).toBe("2023-12-31");
  });

  // Two-column months give 20 px at the smallest window, less than "Dez." or "févr." need. Each label: start,
  // width, columns; the last is the current month. The calendar is 100 px wide with a gap of 4.
  it.each([
    ["all fit", [[0, 20, 4], [30, 20, 4], [60, 20, 4]], [true, true, true], false],
    ["of equal ones running into each other the earlier wins", [[0, 24, 2], [20, 24, 2], [40, 24, 2], [60, 24, 2], [90, 8, 1]], [true, false, true, false, true], false],
    ["only the gap short", [[0, 20, 4], [21, 20, 4], [45, 20, 4]], [true, false, true], false],
    ["a long one hides several", [[0, 40, 4], [16, 10, 4], [32, 10, 4], [48, 10, 4], [64, 10, 4]], [true, false, false, true, true], false],
    // December's two columns against January's four: January keeps its label, also when December comes first.
    ["the month with more columns wins", [[0, 24, 2], [20, 24, 4], [60, 20, 4]], [false, true, true], false],
    ["a short month between two long ones", [[0, 30, 5], [32, 24, 2], [50, 20, 5]], [true, false, true], false],
    // The current month, alone in its last column, ends at the right edge and hides the label it then covers.
    ["the current month past the right edge", [[0, 20, 4], [60, 24, 4], [96, 24, 1]], [true, false, true], true],
    ["one other label past the right edge", [[0, 20, 4], [90, 20, 4], [98, 1, 1]], [true, false, true], false],
    ["none", [], [], false],
  ] as const)("month labels: %s", (_, labels, shown, pinned) => {
    expect(labelsThatFit(labels.map(([start, width, span]) => ({ start, width, span })), 4, 100)).toEqual({ shown, pinned });
  });
});
