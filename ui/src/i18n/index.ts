import { createI18n } from "vue-i18n";

import type { LanguageCode } from "../types";
import en_us from "./locales/en_us";
import zh_cn from "./locales/zh_cn";
import { pluralForm } from "./plural";
import type { MessageSchema } from "./schema";

export const LANGUAGES: { code: LanguageCode; name: string }[] = [
  { code: "en_us", name: "English" },
  { code: "zh_cn", name: "简体中文" },
  { code: "zh_tw", name: "繁體中文" },
  { code: "ja_jp", name: "日本語" },
  { code: "ko_kr", name: "한국어" },
  { code: "de_de", name: "Deutsch" },
  { code: "fr_fr", name: "Français" },
  { code: "es_es", name: "Español" },
  { code: "pt_br", name: "Português (Brasil)" },
  { code: "ru_ru", name: "Русский" },
  { code: "tr_tr", name: "Türkçe" },
  { code: "pl_pl", name: "Polski" },
];

// The page carries the set it starts in and the fallback; each other set is a file of its own, fetched the
// first time its language is chosen, so the ten the player does not read take no memory.
const LATER: Record<Exclude<LanguageCode, "en_us" | "zh_cn">, () => Promise<{ default: MessageSchema }>> = {
  zh_tw: () => import("./locales/zh_tw"),
  ja_jp: () => import("./locales/ja_jp"),
  ko_kr: () => import("./locales/ko_kr"),
  de_de: () => import("./locales/de_de"),
  fr_fr: () => import("./locales/fr_fr"),
  es_es: () => import("./locales/es_es"),
  pt_br: () => import("./locales/pt_br"),
  ru_ru: () => import("./locales/ru_ru"),
  tr_tr: () => import("./locales/tr_tr"),
  pl_pl: () => import("./locales/pl_pl"),
};

export async function messagesOf(code: LanguageCode): Promise<MessageSchema> {
  if (code === "en_us") return en_us;
  if (code === "zh_cn") return zh_cn;
  return (await LATER[code]()).default;
}

const rule = (code: LanguageCode) => (choice: number, choicesLength: number) =>
  pluralForm(code, choice, choicesLength);

export function createCatalogue() {
  return createI18n<[MessageSchema], LanguageCode, false>({
    legacy: false,
    locale: "zh_cn",
    fallbackLocale: "en_us",
    missingWarn: false,
    fallbackWarn: false,
    // Setting descriptions carry <code> and <strong> on purpose; the views show them as HTML.
    warnHtmlMessage: false,
    messages: { en_us, zh_cn } as Record<LanguageCode, MessageSchema>,
    pluralRules: Object.fromEntries(LANGUAGES.map(({ code }) => [code, rule(code)])),
  });
}

export const i18n = createCatalogue();

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}
