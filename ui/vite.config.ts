import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

export default defineConfig({
  plugins: [vue()],
  // The shell serves the build output from its own origin; every path is absolute from "/".
  base: "/",
  // vue-i18n's optional parts this interface does not use: the legacy API, the global components and the
  // production devtools hooks stay out of the bundle.
  define: { __VUE_I18N_FULL_INSTALL__: false, __VUE_I18N_LEGACY_API__: false, __INTLIFY_PROD_DEVTOOLS__: false },
  build: {
    target: "es2022",
    // Inlined assets would become data: URLs; the shell serves each file under its own name instead.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["tests/unit/**/*.test.ts", "src/**/*.test.ts"],
    environment: "node",
  },
});
