import { fileURLToPath } from "node:url";

import VueI18nPlugin from "@intlify/unplugin-vue-i18n/vite";
import vue from "@vitejs/plugin-vue";
import { defineConfig } from "vitest/config";

const testing = process.env.VITEST !== undefined;

// The widget gallery is a page of its own, built only with `--mode gallery`: players never get it.
const pages = (mode: string) => ({
  index: fileURLToPath(new URL("./index.html", import.meta.url)),
  ...(mode === "gallery" ? { gallery: fileURLToPath(new URL("./gallery.html", import.meta.url)) } : {}),
});

export default defineConfig(({ mode }) => ({
  plugins: [
    vue(),
    // The message sets are compiled here, so the page carries vue-i18n's runtime without its message compiler:
    // nothing is compiled in the web view, and the content-security policy needs no eval. The unit tests read
    // the sets as the text they are written in, so they go without it.
    ...(testing
      ? []
      : [
          VueI18nPlugin({
            include: [fileURLToPath(new URL("./src/i18n/locales/*.ts", import.meta.url))],
            runtimeOnly: true,
            compositionOnly: true,
            fullInstall: false,
            dropMessageCompiler: true,
            // Setting descriptions carry <code> and <strong> on purpose; the sets are our own source.
            strictMessage: false,
          }),
        ]),
  ],
  // The shell serves the build output from its own origin; every path is absolute from "/".
  base: "/",
  // vue-i18n's optional parts this interface does not use: the legacy API, the global components and the
  // production devtools hooks stay out of the bundle (the build plug-in sets the first two itself).
  define: testing
    ? { __VUE_I18N_FULL_INSTALL__: false, __VUE_I18N_LEGACY_API__: false, __INTLIFY_PROD_DEVTOOLS__: false }
    : { __INTLIFY_PROD_DEVTOOLS__: false },
  build: {
    target: "es2022",
    // Inlined assets would become data: URLs; the shell serves each file under its own name instead.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages(mode) },
  },
  test: {
    include: ["tests/unit/**/*.test.ts", "src/**/*.test.ts"],
    environment: "node",
  },
}));
