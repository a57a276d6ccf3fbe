import { createApp } from "vue";
import { createPinia } from "pinia";

import App from "./App.vue";
import { attachConsole, openWebLinksOutside } from "./desktop";
import { i18n } from "./i18n";
import { invoke } from "./ipc";
import type { DataLocation, PlatformInfo } from "./types";
import "./style.css";

async function start(): Promise<void> {
  attachConsole();
  openWebLinksOutside();
  document.addEventListener("contextmenu", (e) => {
    const t = e.target as HTMLElement | null;
    if (!t?.closest("input, textarea, [contenteditable=true]")) e.preventDefault();
  });
  const [platform, location] = await Promise.all([
    invoke<PlatformInfo>("plugin:platform|cmd_get_platform_info"),
    invoke<DataLocation>("plugin:folder|cmd_get_data_location"),
  ]);
  window.__PLATFORM__ = platform;
  window.__DATA_LOCATION__ = location;
  createApp(App).use(createPinia()).use(i18n).mount("#window");
}

start().catch((e: unknown) => console.error(`The interface could not start: ${JSON.stringify(e)}`));
