// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";

import { fakeShell, type Handler, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import type { LanguageCode } from "../types";
import AppIcon from "../shared/AppIcon.vue";
import ContentSearchPanel from "./ContentSearchPanel.vue";
import type { ProjectKind } from "./repository";

const hits = (...titles: string[]) => ({
  hits: titles.map((title) => ({ project_id: `id-${title}`, title, author: "someone", description: `${title}!`, categories: [] })),
  total_hits: titles.length,
});

function setup(handlers: Record<string, Handler>, kind: ProjectKind, language: LanguageCode = "en_us") {
  const shell = fakeShell({ "plugin:install|cmd_get_minecraft_version_list": () => ({ versions: [] }), ...handlers });
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  i18n.global.locale.value = language;
  const open = () => mount(ContentSearchPanel, { props: { repository: "modrinth", kind }, global: { plugins: [pinia, i18n], components: { AppIcon } } });
  const searches = () => shell.calls.filter((c) => c.cmd === "plugin:modrinth|cmd_search_projects").length;
  return { shell, open, searches };
}

const titles = (w: ReturnType<ReturnType<typeof setup>["open"]>) => w.findAll("[data-project] .title").map((e) => e.text());

describe("repository search", () => {
  it("keeps answers, not failures: a failed search is asked again, an answered one is not", async () => {
    let fail = true;
    const { open, searches } = setup(
      {
        "plugin:modrinth|cmd_search_projects": () => {
          if (fail) throw { kind: "Network", message: "mirror unreachable" };
          return hits("Alpha", "Beta");
        },
      },
      "resourcepack",
    );
    const first = open();
    await settle();
    await settle();
    expect(first.find("[role=alert]").text()).toContain("mirror unreachable");
    fail = false;
    await first.find("[data-retry]").trigger("click");
    await settle();
    await settle();
    expect(titles(first)).toEqual(["Alpha", "Beta"]);
    expect(searches()).toBe(2);
    first.unmount();

    const again = open();
    await settle();
    expect(titles(again)).toEqual(["Alpha", "Beta"]);
    expect(searches()).toBe(2);
  });

  it("shows the latest search's answer, whatever order the answers arrive in", async () => {
    const pending: ((v: unknown) => void)[] = [];
    const { open } = setup(
      {
        "plugin:modrinth|cmd_search_projects": (args) => {
          const query = (args.params as { query?: string }).query;
          return query === "fast" ? hits("Fast one") : new Promise((r) => pending.push(r));
        },
      },
      "pack",
    );
    const w = open();
    await settle();
    await w.find("input[type=search]").setValue("fast");
    await w.find("[data-search-button]").trigger("click");
    await settle();
    await settle();
    pending[0](hits("Slow one"));
    await settle();
    await settle();
    expect(titles(w)).toEqual(["Fast one"]);
  });

  it("asks for Chinese descriptions once per project, only in Chinese", async () => {
    for (const [language, asks] of [["en_us", 0], ["zh_cn", 1]] as const) {
      const { shell, open } = setup(
        {
          "plugin:modrinth|cmd_search_projects": () => hits("Gamma", "Delta"),
          "plugin:modrinth|cmd_get_project_translations": (args) =>
            (args.projectIds as string[]).map((id) => ({ project_id: id, translated: id === "id-Gamma" ? "伽马" : "" })),
        },
        "mod",
        language,
      );
      const w = open();
      await settle();
      await settle();
      await settle();
      const translations = shell.calls.filter((c) => c.cmd === "plugin:modrinth|cmd_get_project_translations");
      expect(translations.map((c) => c.args.projectIds)).toEqual(asks ? [["id-Gamma", "id-Delta"]] : []);
      expect(w.findAll("[data-project] .description").map((e) => e.text())).toEqual(
        asks ? ["伽马", "Delta!"] : ["Gamma!", "Delta!"],
      );
    }
  });
});
