import { computed, type InjectionKey, type WritableComputedRef } from "vue";
import { createI18n, useI18n as useVueI18n } from "vue-i18n";

import type { LanguageCode } from "../types";
import en_us from "./locales/en_us";
import zh_cn from "./locales/zh_cn";
import { pluralForm } from "./plural";
import type { MessageKey, MessageSchema } from "./schema";

export type { MessageKey, MessageSchema } from "./schema";

declare module "vue-i18n" {
  // The English set is the shape of every set (editors complete the keys from it).
  export interface DefineLocaleMessage extends MessageSchema {}
}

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

// The system's language as the start asked the launcher for it, beside its other start-up calls: the window
// then mounts knowing it, instead of asking only once mounted, behind every request the mounted views send.
export const SYSTEM_LANGUAGE: InjectionKey<Promise<LanguageCode>> = Symbol("system language");

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}

type Named = Record<string, unknown>;

// `t` of the catalogue, taking only keys of the English set: a misspelt key fails the type check instead of
// showing the key itself to the player. vue-i18n's own `t` takes any text.
export interface Translate {
  (key: MessageKey, named?: Named): string;
  (key: MessageKey, plural: number): string;
  (key: MessageKey, named: Named, plural: number): string;
}

export interface Catalogue {
  t: Translate;
  // The active language; setting it switches every text at once (load the set with `messagesOf` first).
  locale: WritableComputedRef<LanguageCode>;
  // The languages whose sets are loaded, and a way to add one.
  readonly availableLocales: string[];
  setLocaleMessage(code: LanguageCode, messages: MessageSchema): void;
}

// The views' road to the catalogue (in place of vue-i18n's `useI18n`, which the linter refuses in views).
export function useI18n(): Catalogue {
  const composer = useVueI18n({ useScope: "global" });
  const translate = composer.t as (key: string, ...rest: unknown[]) => string;
  const t: Translate = (key: MessageKey, ...rest: unknown[]) => translate(key, ...rest);
  const locale = computed<LanguageCode>({
    get: () => composer.locale.value as LanguageCode,
    set: (code) => (composer.locale.value = code),
  });
  return {
    t,
    locale,
    get availableLocales() {
      return composer.availableLocales;
    },
    setLocaleMessage: (code, messages) => composer.setLocaleMessage(code, messages),
  };
}
