import { createI18n } from "vue-i18n";

import type { LanguageCode } from "../types";
import de_de from "./locales/de_de";
import en_us from "./locales/en_us";
import es_es from "./locales/es_es";
import fr_fr from "./locales/fr_fr";
import ja_jp from "./locales/ja_jp";
import ko_kr from "./locales/ko_kr";
import pl_pl from "./locales/pl_pl";
import pt_br from "./locales/pt_br";
import ru_ru from "./locales/ru_ru";
import tr_tr from "./locales/tr_tr";
import zh_cn from "./locales/zh_cn";
import zh_tw from "./locales/zh_tw";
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

export const MESSAGES: Record<LanguageCode, MessageSchema> = {
  en_us,
  zh_cn,
  zh_tw,
  ja_jp,
  ko_kr,
  de_de,
  fr_fr,
  es_es,
  pt_br,
  ru_ru,
  tr_tr,
  pl_pl,
};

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
    messages: MESSAGES,
    pluralRules: Object.fromEntries(LANGUAGES.map(({ code }) => [code, rule(code)])),
  });
}

export const i18n = createCatalogue();

export function isLanguage(code: unknown): code is LanguageCode {
  return LANGUAGES.some((l) => l.code === code);
}
