import { reactive } from "vue";

// The page-wide flags: whether the command palette is open, and the game page's panels: the instance settings, the content panels, and the project
// each repository's detail panels show (null: closed).
export const pageFlags = reactive({
  commandPalette: false,
  instanceSettings: false,
  content: { saves: false, mods: false, resourcepacks: false, screenshots: false, packs: false },
  modrinth: { mod: null as string | null, resourcepack: null as string | null, pack: null as string | null },
  curseforge: { mod: null as number | null, resourcepack: null as number | null, pack: null as number | null },
});
