import { describe, expect, it } from "vitest";

import { createCatalogue, LANGUAGES, messagesOf } from "../../src/i18n";
import { pluralForm } from "../../src/i18n/plural";
import type { LanguageCode } from "../../src/types";

function flatten(o: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(o)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v as object, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const MESSAGES = Object.fromEntries(
  await Promise.all(LANGUAGES.map(async ({ code }) => [code, await messagesOf(code)] as const)),
) as Record<LanguageCode, Awaited<ReturnType<typeof messagesOf>>>;

// A catalogue holding all twelve sets, as after the player has chosen each language once.
function fullCatalogue() {
  const i18n = createCatalogue();
  for (const { code } of LANGUAGES) i18n.global.setLocaleMessage(code, MESSAGES[code]);
  return i18n;
}

const placeholders = (text: string) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const english = flatten(MESSAGES.en_us);
const ALLOWED = [
  "bound", "code", "count", "current", "day", "message", "minutes", "month", "name", "page", "seconds", "server", "time", "total", "version", "year",
];
// The messages with plural forms, one per form of the language.
const PLURAL = ["game.time.hoursAgo", "accounts.calendar.launches", "game.summary.countUnit", "accounts.manager.launches"];
const FORMS: Record<LanguageCode, number> = {
  en_us: 2, zh_cn: 1, zh_tw: 1, ja_jp: 1, ko_kr: 1, de_de: 2, fr_fr: 2, es_es: 2, pt_br: 2, ru_ru: 4, tr_tr: 1, pl_pl: 4,
};

describe("message catalogue", () => {
  it("has 435 keys in its five groups, with known placeholders only", () => {
    // Beside them, the launcher's own texts: the names of its icon-only controls and widgets, the view shown
    // when the interface stops on an error, and the labels and texts of the views built on top of them.
    const own = (k: string) =>
      [
        "app.titleBar.",
        "app.widgets.",
        "app.errors.",
        "app.fallback.",
        "app.gamePage.",
        "app.launchFlow.",
        "app.instanceDialogs.",
        "app.updateDialog.",
        "app.settingsPage.",
        "app.contentPanels.",
        "app.repository.",
        "app.musicplayer.visualizer",
        "app.musicplayer.failed",
        "app.musicplayer.retry",
        "app.musicplayer.close",
        "accounts.",
      ].some((g) => k.startsWith(g));
    const groups = [...english.keys()].filter((k) => !own(k)).map((k) => k.split(".")[0]);
    const count = (g: string) => groups.filter((x) => x === g).length;
    expect([groups.length, count("app"), count("game"), count("overlays"), count("settings"), count("setup")]).toEqual([
      435, 39, 96, 150, 113, 37,
    ]);
    for (const text of english.values()) for (const p of placeholders(text)) expect(ALLOWED).toContain(p);
  });

  it.each(LANGUAGES.map((l) => l.code))("%s has every key with the same placeholders and no empty text", (code) => {
    const set = flatten(MESSAGES[code]);
    expect([...set.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, text] of set) {
      expect(text.trim(), key).not.toBe("");
      expect(placeholders(text), `${code} ${key}`).toEqual(placeholders(english.get(key)!));
      const forms = text.split(" | ").length;
      expect(forms, `${code} ${key}`).toBe(PLURAL.includes(key) ? FORMS[code] : 1);
    }
  });

  it("renders every message of every language with its placeholders filled", () => {
    const i18n = fullCatalogue();
    const values = {
      bound: 1, count: 3, current: 1, total: 9, name: "Fabric", message: "m", version: "1.21", month: 6, day: 2, year: 2024,
      minutes: 4, seconds: "05", code: "WXYZ-1234", server: "Skins", time: "4 min 05 s",
    };
    for (const { code } of LANGUAGES) {
      i18n.global.locale.value = code;
      for (const key of english.keys()) {
        const text = i18n.global.t(key, values);
        expect(text, `${code} ${key}`).not.toMatch(/[{}]/);
        expect(text, `${code} ${key}`).not.toBe(key);
      }
    }
    // Every message is compiled on its first use: a few seconds of work on a loaded machine, not a hang.
  }, 30_000);
});

describe("plural forms", () => {
  it.each([
    ["ru_ru", 0, 4, 0],
    ["ru_ru", 1, 4, 1],
    ["ru_ru", 21, 4, 1],
    ["ru_ru", 11, 4, 3],
    ["ru_ru", 12, 4, 3],
    ["ru_ru", 23, 4, 2],
    ["ru_ru", 25, 4, 3],
    ["pl_pl", 22, 4, 2],
    ["pl_pl", 21, 3, 1],
    ["pl_pl", 5, 3, 2],
    ["en_us", 1, 2, 0],
    ["en_us", 0, 2, 1],
    ["en_us", 7, 2, 1],
    ["de_de", 7, 3, 2],
    ["de_de", -1, 3, 1],
  ])("%s with %i and %i forms takes form %i", (code, n, forms, form) => {
    expect(pluralForm(code, n, forms)).toBe(form);
  });

  it.each([
    ["ru_ru", 21, "21 час назад"],
    ["ru_ru", 23, "23 часа назад"],
    ["ru_ru", 12, "12 часов назад"],
    ["en_us", 1, "1 hour ago"],
    ["en_us", 5, "5 hours ago"],
    ["zh_cn", 5, "5 小时前"],
  ])("hoursAgo in %s for %i reads %j", (code, n, text) => {
    const i18n = fullCatalogue();
    i18n.global.locale.value = code as LanguageCode;
    expect(i18n.global.t("game.time.hoursAgo", n)).toBe(text);
  });

  it.each([
    ["en_us", 1, "Played 1 time with this account"],
    ["en_us", 2, "Played 2 times with this account"],
    ["es_es", 1, "Has jugado 1 vez con esta cuenta"],
    ["pt_br", 0, "Jogou 0 vezes com esta conta"],
    ["ru_ru", 22, "22 игры с этой учётной записью"],
    ["pl_pl", 1, "1 gra na tym koncie"],
  ])("an account's launch count in %s for %i reads %j", (code, n, text) => {
    const i18n = fullCatalogue();
    i18n.global.locale.value = code as LanguageCode;
    expect(i18n.global.t("accounts.manager.launches", { count: n }, n)).toBe(text);
  });

  it("starts in Chinese and takes a key only English has from English", () => {
    const i18n = fullCatalogue();
    expect(i18n.global.locale.value).toBe("zh_cn");
    i18n.global.mergeLocaleMessage("en_us", { onlyEnglish: "English only" });
    for (const { code } of LANGUAGES) {
      i18n.global.locale.value = code;
      // eslint-disable-next-line @intlify/vue-i18n/no-missing-keys -- added by this test alone
      expect(i18n.global.t("onlyEnglish")).toBe("English only");
    }
  });
});
