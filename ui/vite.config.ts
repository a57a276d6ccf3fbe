import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";

export default defineConfig({
  plugins: [vue()],
  // The shell serves the build output from its own origin; every path is absolute from "/".
  base: "/",
  build: {
    target: "es2022",
    // Inlined assets would become data: URLs; the shell serves each file under its own name instead.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
