import { defineStore } from "pinia";
import { reactive, ref } from "vue";

// The page-wide flags: whether the command palette is open, and the game page's panels: the instance
// settings, the content panels, and the project each repository's detail panels show (null: closed).
export const usePageFlagsStore = defineStore("pageFlags", () => ({
  commandPalette: ref(false),
  instanceSettings: ref(false),
  content: reactive({ saves: false, mods: false, resourcepacks: false, screenshots: false, packs: false }),
  modrinth: reactive({ mod: null as string | null, resourcepack: null as string | null, pack: null as string | null }),
  curseforge: reactive({ mod: null as number | null, resourcepack: null as number | null, pack: null as number | null }),
}));
