import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { runInNewContext } from "node:vm";

import js from "@eslint/js";
import vueI18n from "@intlify/eslint-plugin-vue-i18n";
import pluginVue from "eslint-plugin-vue";
import globals from "globals";
import ts from "typescript";
import tseslint from "typescript-eslint";

// The vue-i18n rules read message sets as JSON, YAML or CommonJS; ours are TypeScript modules (their keys
// are types too). Each set is evaluated here and handed to the rules as JSON beside the packages.
function localesAsJson() {
  const from = fileURLToPath(new URL("./src/i18n/locales/", import.meta.url));
  const to = fileURLToPath(new URL("./node_modules/.cache/tovel-locales/", import.meta.url));
  mkdirSync(to, { recursive: true });
  for (const name of readdirSync(from).filter((n) => n.endsWith(".ts"))) {
    const { outputText } = ts.transpileModule(readFileSync(from + name, "utf8"), {
      compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
    });
    const module = { exports: {} };
    runInNewContext(outputText, { module, exports: module.exports });
    writeFileSync(to + name.replace(/\.ts$/, ".json"), JSON.stringify(module.exports.default));
  }
  return to + "*.json";
}

export default tseslint.config(
  { ignores: ["node_modules/", "dist/", ".npm-cache/", "test-results/", "window-results/", "playwright-report/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  ...pluginVue.configs["flat/recommended"],
  { plugins: { "@intlify/vue-i18n": vueI18n } },
  {
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ["eslint.config.js"] },
        tsconfigRootDir: fileURLToPath(new URL(".", import.meta.url)),
        extraFileExtensions: [".vue"],
      },
    },
    settings: {
      "vue-i18n": { localeDir: localesAsJson(), messageSyntaxVersion: "^11.0.0" },
    },
    rules: {
      // Formatting is not the linter's business here.
      "vue/max-attributes-per-line": "off",
      "vue/singleline-html-element-content-newline": "off",
      "vue/html-self-closing": "off",
      "vue/multi-word-component-names": "off",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      // A promise nobody awaits loses its error: it is awaited, handed on, or visibly let go with `void`.
      "@typescript-eslint/no-floating-promises": "error",
      // A command fails with the launcher's error record or the shell's text, never an Error: code that
      // stands in for a command (the fake shell, task objects) rejects and throws the same values.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // `interface X extends Y {}` is how vue-i18n's type hooks are filled in.
      "@typescript-eslint/no-empty-object-type": ["error", { allowInterfaces: "with-single-extends" }],
      "@typescript-eslint/no-misused-promises": "error",
      // A message key the English set lacks. Keys no view uses yet are not reported: most of the catalogue
      // belongs to views still to be built, and the catalogue's own test holds its key list.
      "@intlify/vue-i18n/no-missing-keys": "error",
      "@intlify/vue-i18n/no-unused-keys": "off",
      "@intlify/vue-i18n/no-deprecated-tc": "error",
      "@intlify/vue-i18n/no-deprecated-v-t": "error",
      "@intlify/vue-i18n/no-deprecated-modulo-syntax": "error",
    },
  },
  {
    files: ["**/*.vue"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ["src/**"],
    languageOptions: { globals: globals.browser },
    rules: {
      // Views reach the catalogue through src/i18n, whose `t` takes only keys of the English set.
      "no-restricted-imports": [
        "error",
        { paths: [{ name: "vue-i18n", importNames: ["useI18n"], message: 'Use useI18n from "src/i18n".' }] },
      ],
    },
  },
  {
    files: ["src/i18n/index.ts"],
    rules: { "no-restricted-imports": "off" },
  },
  {
    // Tests and benchmarks run in Node and drive pages (happy-dom or a browser), so they see both sets of
    // globals.
    files: ["tests/**", "bench/**"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["*.config.js", "*.config.ts"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
);
