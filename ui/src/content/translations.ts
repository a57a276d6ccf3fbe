import { defineStore } from "pinia";
import { reactive } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import type { Repository } from "./repository";

// Chinese descriptions of repository projects from the mod mirror's translation service. Each project is
// asked for once for the life of the page; a non-empty translation then stands wherever the project shows.
export const useProjectTranslations = defineStore("projectTranslations", () => {
  const texts = reactive({ modrinth: new Map<string, string>(), curseforge: new Map<string, string>() });
  const asked = { modrinth: new Set<string>(), curseforge: new Set<string>() };

  async function request(repository: Repository, ids: readonly string[]): Promise<void> {
    const fresh = [...new Set(ids)].filter((id) => id && !asked[repository].has(id));
    if (fresh.length === 0) return;
    for (const id of fresh) asked[repository].add(id);
    try {
      if (repository === "modrinth") {
        const answer = await call("plugin:modrinth|cmd_get_project_translations", { projectIds: fresh });
        for (const entry of Array.isArray(answer) ? answer : []) {
          const { project_id, translated } = (entry ?? {}) as { project_id?: unknown; translated?: unknown };
          if (typeof translated === "string" && translated.trim()) texts.modrinth.set(String(project_id), translated);
        }
      } else {
        const modIds = fresh.map(Number).filter(Number.isFinite);
        const answer = await call("plugin:curseforge|cmd_get_mod_translations", { modIds });
        for (const entry of Array.isArray(answer) ? answer : []) {
          const { modid, translated } = (entry ?? {}) as { modid?: unknown; translated?: unknown };
          if (typeof translated === "string" && translated.trim()) texts.curseforge.set(String(modid), translated);
        }
      }
    } catch (e) {
      console.error(`Translations of ${repository} projects failed: ${describeForLog(e)}`);
    }
  }

  function of(repository: Repository, id: string): string | undefined {
    return texts[repository].get(id);
  }

  return { request, of };
});
