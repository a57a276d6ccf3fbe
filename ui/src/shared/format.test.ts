import { describe, expect, it } from "vitest";

import { createCatalogue, messagesOf } from "../i18n";
import { byteSize, duration, relativeTime, type TimeText } from "./format";

const { t, locale } = createCatalogue().global;
locale.value = "en_us";
const show = (text: TimeText) => t(text.key, text.named, text.plural);

const at = (iso: string) => Date.parse(iso);

describe("relative time", () => {
  // 10:30 on 15 March 2024 in Shanghai (UTC+8).
  const now = at("2024-03-15T10:30:00+08:00");
  it.each([
    ["ten minutes ago", "2024-03-15T10:20:00+08:00", "Asia/Shanghai", "Just now"],
    ["an hour ago to the second", "2024-03-15T09:30:00+08:00", "Asia/Shanghai", "1 hour ago"],
    ["the day's first second", "2024-03-15T00:00:00+08:00", "Asia/Shanghai", "10 hours ago"],
    ["the last second of the day before", "2024-03-14T23:59:59+08:00", "Asia/Shanghai", "Yesterday"],
    ["the first second of the day before", "2024-03-14T00:00:00+08:00", "Asia/Shanghai", "Yesterday"],
    ["two days back", "2024-03-13T23:59:59+08:00", "Asia/Shanghai", "3/13"],
    ["an earlier year", "2023-12-31T12:00:00+08:00", "Asia/Shanghai", "12/31/2023"],
    // The same instant is still the 14th in UTC.
    ["today in one zone, yesterday in another", "2024-03-15T04:00:00+08:00", "UTC", "Yesterday"],
  ])("%s", (_, time, zone, shown) => {
    expect(show(relativeTime(at(time), now, zone))).toBe(shown);
  });

  it.each([
    ["across a leap day", "2024-03-01T08:00:00+08:00", "2024-02-29T12:00:00+08:00", "Yesterday"],
    ["across a year end", "2024-01-01T01:00:00+08:00", "2023-12-31T01:00:00+08:00", "Yesterday"],
    ["two days across a year end", "2024-01-01T01:00:00+08:00", "2023-12-30T23:00:00+08:00", "12/30/2023"],
  ])("%s", (_, today, time, shown) => {
    expect(show(relativeTime(at(time), at(today), "Asia/Shanghai"))).toBe(shown);
  });

  it("counts whole hours on a day that springs forward", () => {
    // New York skips 02:00-03:00 on 10 March 2024: midnight to 05:00 local is four hours.
    const text = relativeTime(at("2024-03-10T00:00:00-05:00"), at("2024-03-10T05:00:00-04:00"), "America/New_York");
    expect(show(text)).toBe("4 hours ago");
  });

  it.each([
    ["2024-03-15T02:30:00+08:00", "21 час назад"],
    ["2024-03-15T00:30:00+08:00", "23 часа назад"],
    ["2024-03-15T11:30:00+08:00", "12 часов назад"],
  ])("counts the hours since %s in the plural form of Russian", async (time, shown) => {
    const ru = createCatalogue().global;
    ru.setLocaleMessage("ru_ru", await messagesOf("ru_ru"));
    ru.locale.value = "ru_ru";
    const text = relativeTime(at(time), at("2024-03-15T23:59:00+08:00"), "Asia/Shanghai");
    expect(ru.t(text.key, text.named, text.plural)).toBe(shown);
  });
});

describe("duration", () => {
  it.each([
    [0, "0 sec"],
    [59.9, "59 sec"],
    [60, "1 min"],
    [90, "1.5 min"],
    [3540, "59 min"],
    [3600, "1 hr"],
    [5400, "1.5 hr"],
    [7200, "2 hr"],
    [7230, "2 hr"],
  ])("%s s is %s", (seconds, shown) => {
    expect(show(duration(seconds))).toBe(shown);
  });
});

describe("byte size", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.00 KB"],
    [1536, "1.50 KB"],
    [99.99 * 1024, "99.99 KB"],
    [100 * 1024, "100.0 KB"],
    [1023 * 1024, "1023.0 KB"],
    [1024 ** 2, "1.00 MB"],
    [1.5 * 1024 ** 3, "1.50 GB"],
    [5 * 1024 ** 4, "5.00 TB"],
    [2048 * 1024 ** 4, "2048.0 TB"],
  ])("%s bytes are %s", (bytes, shown) => {
    expect(byteSize(bytes)).toBe(shown);
  });
});
