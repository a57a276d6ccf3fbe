import { describe, expect, it } from "vitest";

import { createCatalogue, messagesOf } from "../i18n";
import type { LanguageCode } from "../types";
import { countdownText, secondsLeft } from "./deviceCode";

const i18n = createCatalogue();
for (const code of ["ko_kr", "de_de"] as const) i18n.global.setLocaleMessage(code, await messagesOf(code));
const inLanguage = (code: LanguageCode) => {
  i18n.global.locale.value = code;
  return i18n.global.t;
};

describe("device code countdown", () => {
  it.each([
    ["zh_cn", 900, "15 分 00 秒"],
    ["zh_cn", 305, "5 分 05 秒"],
    ["zh_cn", 60, "1 分 00 秒"],
    ["zh_cn", 59, "59 秒"],
    ["zh_cn", 0, "0 秒"],
    ["zh_cn", -3, "0 秒"],
    ["en_us", 305, "5 min 05 s"],
    ["en_us", 7, "7 s"],
    ["ko_kr", 305, "5분 05초"],
    ["de_de", 61, "1 Min. 01 Sek."],
  ] as const)("in %s, %i seconds read %j", (code, seconds, text) => {
    expect(countdownText(seconds, inLanguage(code))).toBe(text);
  });

  it.each([
    [900, 0, 0, 900],
    [900, 1000, 1999, 899],
    [900, 1000, 2000, 899],
    [900, 1000, 2001, 898],
    [900, 0, 900_000, 0],
    [900, 0, 1_000_000, 0],
    [900, 5000, 0, 900], // a clock that went back counts no time
  ])("a code good for %i s that arrived at %i ms has at %i ms %i s left", (expiresIn, arrived, now, left) => {
    expect(secondsLeft(expiresIn, arrived, now)).toBe(left);
  });
});
