// Every text a player reads comes from the message sets: no view carries Chinese (or Japanese or Korean) text
// of its own, and no template writes an English word where a message belongs.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

import { describe, expect, it } from "vitest";

import { LANGUAGES } from "../../src/i18n";

const SRC = join(dirname(fileURLToPath(import.meta.url)), "../../src");

// Han, kana, Hangul and the CJK punctuation and full-width forms.
const CJK = /[\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uff00-\uffef]/u;

// Where such text belongs: the message sets of the languages that write it.
const CJK_SETS = /^i18n\/locales\/(zh_cn|zh_tw|ja_jp|ko_kr)\.ts$/;

// Texts that stay as they are in every language: each language's name in its own writing (the language
// choice shows them so), and the console line the launcher's log has always carried for a failed version list.
const KEPT = [...LANGUAGES.map((l) => l.name), "获取 Minecraft 版本列表失败"];

// Names and symbols a template may write as they are.
const NAMES = ["Tovel Launcher", "MB", "https://"];

function sources(dir = SRC): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|vue|css)$/.test(name) ? [relative(SRC, path)] : [];
  });
}

// Tests hold the Chinese texts they expect; the widget gallery is a developer's page that players never get.
const VIEWS = sources().filter((f) => !f.endsWith(".test.ts") && !f.startsWith("shared/gallery/"));

function cjkLines(file: string, text: string): string[] {
  let rest = text;
  for (const kept of KEPT) rest = rest.split(kept).join("");
  return rest
    .split("\n")
    .map((line, i) => ({ line, n: i + 1 }))
    .filter(({ line }) => CJK.test(line))
    .map(({ line, n }) => `${file}:${n}: ${line.trim()}`);
}

// Text nodes and fixed attributes of a template (interpolations, bindings, comments and key caps left out) that
// hold a word of Latin letters.
function templateWords(file: string, text: string): string[] {
  const template = /<template>([\s\S]*)<\/template>/.exec(text)?.[1];
  if (!template) return [];
  const plain = template
    .replace(/<!--[\s\S]*?-->/g, "")
    .replace(/\{\{[\s\S]*?\}\}/g, " ")
    .replace(/<kbd>[^<]*<\/kbd>/g, " ");
  const found = [
    ...[...plain.matchAll(/>([^<>]*)</g)].map((m) => m[1]),
    ...[...plain.matchAll(/\s(?:title|aria-label|placeholder|label|alt)="([^"]*)"/g)].map((m) => m[1]),
  ];
  return found
    .map((t) => t.trim())
    .filter((t) => /[A-Za-z]{2,}/.test(NAMES.reduce((rest, name) => rest.split(name).join(""), t)))
    .map((t) => `${file}: ${JSON.stringify(t)}`);
}

describe("texts of the views", () => {
  it("finds the scanned views", () => {
    // A scan that reads nothing passes everything: make sure it reads the views it guards.
    expect(VIEWS).toEqual(expect.arrayContaining(["App.vue", "shared/UpdateApp.vue", "settings/SettingsView.vue"]));
  });

  it("keeps Chinese, Japanese and Korean text in their message sets", () => {
    const found = sources()
      .filter((f) => !CJK_SETS.test(f) && !f.endsWith(".test.ts"))
      .flatMap((f) => cjkLines(f, readFileSync(join(SRC, f), "utf8")));
    expect(found).toEqual([]);
  });

  it("writes no English words into templates", () => {
    const found = VIEWS.filter((f) => f.endsWith(".vue")).flatMap((f) => templateWords(f, readFileSync(join(SRC, f), "utf8")));
    expect(found).toEqual([]);
  });

  it.each([
    ["a Chinese title", '<template><BaseDialog title="上传皮肤" /></template>', true, false],
    ["a Korean text node", "<template><p>계정</p></template>", true, false],
    ["an English text node", "<template><span>by {{ authors }}</span></template>", false, true],
    ["an English label", '<template><BaseInput label="Password" /></template>', false, true],
    ["a message and a name", '<template><p title="Tovel Launcher">{{ t("a.b") }}</p></template>', false, false],
    ["a bound attribute", '<template><p :title="`Java ${v}`">{{ v }} MB</p></template>', false, false],
    ["a key cap", "<template><p><kbd>Esc</kbd></p></template>", false, false],
    ["a comment", "<template><!-- Plain text: from the service --><pre>{{ notes }}</pre></template>", false, false],
  ])("tells %s", (_, text, cjk, english) => {
    expect([cjkLines("x.vue", text).length > 0, templateWords("x.vue", text).length > 0]).toEqual([cjk, english]);
  });
});
