import { createPinia, setActivePinia } from "pinia";
import { type App as VueApp, createApp } from "vue";

import App from "./App.vue";
import AppIcon from "./shared/AppIcon.vue";
import ErrorFallback from "./shared/ErrorFallback.vue";
import { call } from "./commands";
import { attachConsole, openWebLinksOutside } from "./desktop";
import { describeForLog } from "./errors";
import { i18n, SYSTEM_LANGUAGE } from "./i18n";
import { useAccountsStore } from "./stores/accounts";
import { useGlobalConfigStore } from "./stores/globalConfig";
import { useInstanceStore } from "./stores/instance";
import "./style.css";

// The start, in its fixed order: the console reaches the launcher's log first, so that anything the loads
// below write lands there; the three loads run together (the instance list choosing the current instance as it arrives);
// the page globals are set; only then does the application mount.
async function start(): Promise<void> {
  attachConsole();
  openWebLinksOutside();
  document.addEventListener("contextmenu", (e) => {
    const t = e.target as HTMLElement | null;
    if (!t?.closest("input, textarea, [contenteditable=true]")) e.preventDefault();
  });

  const pinia = createPinia();
  setActivePinia(pinia);
  const instances = useInstanceStore();
  const config = useGlobalConfigStore();
  const accounts = useAccountsStore();
  // A failed load leaves its store empty (or at the defaults) and the page still starts: the player can
  // see the window and the settings instead of a blank page.
  await Promise.all([
    instances.loadInstances().catch((e: unknown) => console.error(`Could not list the instances: ${describeForLog(e)}`)),
    config.load().catch((e: unknown) => console.error(`Could not load the configuration: ${describeForLog(e)}`)),
    accounts.reloadFromFile().catch((e: unknown) => console.error(e)),
  ]);

  // Asked now, beside the other start-up calls, though only a configuration without a language needs it.
  const systemLanguage = call("plugin:config|cmd_get_system_language");
  systemLanguage.catch(() => {});
  const [platform, location] = await Promise.all([
    call("plugin:platform|cmd_get_platform_info"),
    call("plugin:folder|cmd_get_data_location"),
  ]);
  window.__PLATFORM__ = platform;
  window.__DATA_LOCATION__ = location;

  const app = createApp(App).use(i18n).use(pinia).component("AppIcon", AppIcon).provide(SYSTEM_LANGUAGE, systemLanguage);
  app.config.errorHandler = (error, _instance, info) => {
    console.error(`The interface stopped on an error (${info}): ${describeForLog(error)}`);
    showFallback();
  };
  app.mount("#window");
}

// A component that failed leaves the page half drawn: the player gets a small view that says so and offers
// a reload instead of a blank or broken window. It is an application of its own, so it draws whatever state
// the failed one is in.
let fallback: VueApp | null = null;
function showFallback(): void {
  if (fallback) return;
  document.getElementById("window")?.setAttribute("hidden", "");
  const host = document.body.appendChild(document.createElement("div"));
  fallback = createApp(ErrorFallback).use(i18n).component("AppIcon", AppIcon);
  fallback.config.errorHandler = (error) => console.error(`The error view failed: ${describeForLog(error)}`);
  fallback.mount(host);
}

start().catch((e: unknown) => {
  console.error(`The interface could not start: ${describeForLog(e)}`);
  showFallback();
});
