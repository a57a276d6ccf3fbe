import { createI18n } from "vue-i18n";

// The message catalogue grows with the views; Chinese is the default language, English the fallback.
const messages = {
  en_us: {
    titlebar: { minimize: "Minimize", maximize: "Maximize", close: "Close" },
    home: { dataFolder: "Data folder" },
  },
  zh_cn: {
    titlebar: { minimize: "最小化", maximize: "最大化", close: "关闭" },
    home: { dataFolder: "数据文件夹" },
  },
};

export const i18n = createI18n({
  legacy: false,
  locale: "zh_cn",
  fallbackLocale: "en_us",
  messages,
});
