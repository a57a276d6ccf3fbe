// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";

import { fakeShell, type Handler, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import ContentProjectDetails from "./ContentProjectDetails.vue";
import type { Repository } from "./repository";

async function show(repository: Repository, id: string | number, handlers: Record<string, Handler>) {
  fakeShell(handlers);
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const wrapper = mount(ContentProjectDetails, { props: { repository, id }, global: { plugins: [pinia, i18n], components: { AppIcon } } });
  for (let i = 0; i < 4; i++) await settle();
  return wrapper;
}

describe("project panel", () => {
  it("shows a repository's refusal with a retry instead of loading for ever", async () => {
    let found = false;
    const w = await show("modrinth", "gone", {
      "plugin:modrinth|cmd_get_project": () =>
        found ? { id: "gone", title: "Back Again", body: "**hi**", downloads: 3 } : { error: "not_found", description: "the requested project was not found" },
    });
    expect(w.find("[role=alert]").text()).toContain("the requested project was not found");
    found = true;
    await w.find("[data-retry]").trigger("click");
    for (let i = 0; i < 4; i++) await settle();
    expect(w.find("[data-details-title]").text()).toBe("Back Again");
    expect(w.find("[data-description] strong").text()).toBe("hi");
  });

  it.each([
    { thumbs: 0, stats: ["downloads"] },
    { thumbs: 12, stats: ["downloads", "thumbs-up"] },
  ])("a CurseForge mod with $thumbs thumbs up shows $stats", async ({ thumbs, stats }) => {
    const w = await show("curseforge", 7, {
      "plugin:curseforge|cmd_get_mod": () => ({
        data: { id: 7, name: "Seven", downloadCount: 70, thumbsUpCount: thumbs, links: { sourceUrl: "https://github.com/o/seven.git" }, authors: [{ name: "A" }] },
      }),
      "plugin:curseforge|cmd_get_mod_description": () => ({ data: "<p>Fine <b>print</b></p>" }),
    });
    expect(w.findAll("[data-stat]").map((s) => s.attributes("data-stat"))).toEqual(stats);
    expect(w.find("[data-details-source]").text()).toContain("o/seven");
    expect(w.find("[data-description]").html()).toContain("<b>print</b>");
  });

  it("keeps the mod shown when only its description fails", async () => {
    const w = await show("curseforge", 8, {
      "plugin:curseforge|cmd_get_mod": () => ({ data: { id: 8, name: "Eight" } }),
      "plugin:curseforge|cmd_get_mod_description": () => {
        throw { kind: "Network", message: "mirror unreachable" };
      },
    });
    expect(w.find("[data-details-title]").text()).toBe("Eight");
    expect(w.text()).toContain("mirror unreachable");
  });
});
