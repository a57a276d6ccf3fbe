import type { Translate } from "../i18n";

// The launches of one account over the past year, one cell per day, laid out in week columns that start on
// Sunday. Days are the player's local days.

export type ActivityLevel = 0 | 1 | 2 | 3 | 4;

export interface CalendarDay {
  key: string; // yyyy-mm-dd
  year: number;
  month: number; // 1-12
  day: number;
  weekday: number; // 0 Sunday .. 6 Saturday: the row
  column: number;
  count: number;
  level: ActivityLevel;
}

export interface MonthLabel {
  month: number; // 1-12
  column: number;
  span: number; // the columns it heads
}

export interface CalendarLayout {
  columns: number;
  days: CalendarDay[];
  months: MonthLabel[];
}

const MONTH_KEYS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"] as const;

// The rows that carry a weekday label: Monday, Wednesday and Friday.
export const WEEKDAY_LABELS = [
  { row: 1, key: "accounts.calendar.weekdays.mon" },
  { row: 3, key: "accounts.calendar.weekdays.wed" },
  { row: 5, key: "accounts.calendar.weekdays.fri" },
] as const;

const pad2 = (n: number) => String(n).padStart(2, "0");

export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function activityLevel(count: number): ActivityLevel {
  if (count <= 0) return 0;
  if (count <= 2) return 1;
  if (count <= 5) return 2;
  if (count <= 10) return 3;
  return 4;
}

// Launch times (seconds since the epoch) counted per local day.
export function countByDay(launchTimes: Iterable<number>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const secs of launchTimes) {
    const key = dayKey(new Date(secs * 1000));
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

// The same day one year before; a 29 February, which last year had not, goes back to the 28th so that the
// calendar still spans the whole year.
export function sameDayLastYear(today: Date): Date {
  const d = new Date(today.getFullYear() - 1, today.getMonth(), today.getDate());
  return d.getMonth() === today.getMonth() ? d : new Date(today.getFullYear() - 1, today.getMonth() + 1, 0);
}

export function calendarLayout(today: Date, counts: ReadonlyMap<string, number>): CalendarLayout {
  const first = sameDayLastYear(today);
  const lastKey = dayKey(today);
  const days: CalendarDay[] = [];
  const offset = first.getDay();
  for (let i = 0; ; i++) {
    const d = new Date(first.getFullYear(), first.getMonth(), first.getDate() + i);
    const key = dayKey(d);
    const count = counts.get(key) ?? 0;
    days.push({
      key,
      year: d.getFullYear(),
      month: d.getMonth() + 1,
      day: d.getDate(),
      weekday: d.getDay(),
      column: Math.floor((offset + i) / 7),
      count,
      level: activityLevel(count),
    });
    if (key === lastKey) break;
  }
  const columns = days[days.length - 1].column + 1;

  // A column belongs to the month of its top day. A month is named over its first column, unless it has fewer
  // than two (the label would run into the next one); the current month is named however few it has.
  const monthOf = new Array<number>(columns);
  for (const d of days) if (monthOf[d.column] === undefined) monthOf[d.column] = d.month;
  const months: MonthLabel[] = [];
  for (let c = 0; c < columns; ) {
    let end = c;
    while (end < columns && monthOf[end] === monthOf[c]) end++;
    if (end - c >= 2 || end === columns) months.push({ month: monthOf[c], column: c, span: end - c });
    c = end;
  }
  return { columns, days, months };
}

export function monthLabel(month: number, t: Translate): string {
  return t(`accounts.calendar.months.${MONTH_KEYS[month - 1]}`, {});
}

// "2024-03-07 · 5 launches", in the player's language.
export function dayTooltip(day: CalendarDay, t: Translate): string {
  return t(
    "accounts.calendar.launches",
    { year: day.year, month: pad2(day.month), day: pad2(day.day), count: day.count },
    day.count,
  );
}

// Which month labels to show, given where each starts, how wide its text is (pixels, left to right) and how many
// columns it heads: none may start within `gap` of another's end, so that none runs into the next however long
// the language's month names are. Where two would, the one heading more columns wins (the earlier one on a
// tie), and the current month, the last, always keeps its label: one past the calendar's right edge (`limit`)
// is drawn ending at it (`pinned`). Any other label past the edge is hidden.
export interface PlacedLabel {
  start: number;
  width: number;
  span: number;
}
export function labelsThatFit(
  labels: readonly PlacedLabel[],
  gap: number,
  limit = Number.POSITIVE_INFINITY,
): { shown: boolean[]; pinned: boolean } {
  const last = labels.length - 1;
  const pinned = last >= 0 && labels[last].start + labels[last].width > limit;
  const placed = labels.map((l, i) => ({ ...l, i, start: i === last && pinned ? limit - l.width : l.start }));
  const order = [...placed].sort((a, b) => (a.i === last ? -1 : b.i === last ? 1 : b.span - a.span || a.i - b.i));
  const shown = labels.map(() => false);
  const taken: { start: number; end: number }[] = [];
  for (const l of order) {
    const end = l.start + l.width;
    const clear = taken.every((t) => end + gap <= t.start || l.start >= t.end + gap);
    if (l.i === last || (clear && end <= limit)) {
      shown[l.i] = true;
      taken.push({ start: l.start, end });
    }
  }
  return { shown, pinned };
}
