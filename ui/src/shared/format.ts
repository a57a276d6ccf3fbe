// Times, durations and byte sizes as the views show them. The clock and the time zone are parameters, so the
// day boundaries hold for any zone and the tests need no fake clock; a view passes `Date.now()` and the
// zone of `localTimeZone()`.
//
// Times and durations come back as a message of the catalogue with its values; a view writes
// `t(text.key, text.named, text.plural)`.

import type { MessageSchema } from "../i18n/schema";

export type TimeKey = `game.time.${Extract<keyof MessageSchema["game"]["time"], string>}`;

export interface TimeText {
  key: TimeKey;
  named: Record<string, string | number>;
  // The count that picks the plural form (only `game.time.hoursAgo` has several).
  plural: number;
}

interface CivilDate {
  year: number;
  month: number;
  day: number;
}

const HOUR_MS = 3_600_000;

// The zone of this machine, for the views to pass. Asked once, when a time is first shown: a date format
// costs far more to make than to use, a list draws many times, and a page that shows no time (no instances
// yet) never loads the calendar data.
let localZone: string | undefined;
export function localTimeZone(): string {
  localZone ??= Intl.DateTimeFormat().resolvedOptions().timeZone;
  return localZone;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();

function civilDate(ms: number, timeZone: string): CivilDate {
  let format = dateFormats.get(timeZone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", { timeZone, year: "numeric", month: "numeric", day: "numeric" });
    dateFormats.set(timeZone, format);
  }
  const parts = format.formatToParts(ms);
  const part = (type: string) => Number(parts.find((p) => p.type === type)?.value);
  return { year: part("year"), month: part("month"), day: part("day") };
}

function sameDay(a: CivilDate, b: CivilDate): boolean {
  return a.year === b.year && a.month === b.month && a.day === b.day;
}

// The calendar day before `d` (month and year ends included), worked out on the calendar alone so that a
// day of 23 or 25 hours in the zone changes nothing.
function dayBefore(d: CivilDate): CivilDate {
  const t = new Date(Date.UTC(d.year, d.month - 1, d.day - 1));
  return { year: t.getUTCFullYear(), month: t.getUTCMonth() + 1, day: t.getUTCDate() };
}

// When something happened (`time` in milliseconds since the epoch), told from `now` in `timeZone`. A time past
// what a number holds exactly comes as a bigint; told roughly, as a date that far off is.
export function relativeTime(exactTime: number | bigint, now: number, timeZone: string): TimeText {
  const time = Number(exactTime);
  const then = civilDate(time, timeZone);
  const today = civilDate(now, timeZone);
  if (sameDay(then, today)) {
    const hours = Math.floor((now - time) / HOUR_MS);
    if (hours < 1) return { key: "game.time.justNow", named: {}, plural: 0 };
    return { key: "game.time.hoursAgo", named: { count: hours }, plural: hours };
  }
  if (sameDay(then, dayBefore(today))) return { key: "game.time.yesterday", named: {}, plural: 0 };
  if (then.year === today.year) {
    return { key: "game.time.monthDay", named: { month: then.month, day: then.day }, plural: 0 };
  }
  return { key: "game.time.yearMonthDay", named: { year: then.year, month: then.month, day: then.day }, plural: 0 };
}

// One decimal, without a trailing ".0".
function oneDecimal(n: number): string {
  const text = n.toFixed(1);
  return text.endsWith(".0") ? text.slice(0, -2) : text;
}

// A play time of `seconds`.
export function duration(seconds: number): TimeText {
  if (seconds < 60) {
    const count = Math.floor(seconds);
    return { key: "game.time.seconds", named: { count }, plural: count };
  }
  if (seconds < 3600) return { key: "game.time.minutes", named: { count: oneDecimal(seconds / 60) }, plural: 0 };
  return { key: "game.time.hours", named: { count: oneDecimal(seconds / 3600) }, plural: 0 };
}

const UNITS = ["KB", "MB", "GB", "TB"];

// "1023 B", "1.00 KB", "100.0 KB", ... up to TB; a size past what a number holds exactly (a bigint) roughly.
export function byteSize(exactBytes: number | bigint): string {
  const bytes = Number(exactBytes);
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(value < 100 ? 2 : 1)} ${UNITS[unit]}`;
}
