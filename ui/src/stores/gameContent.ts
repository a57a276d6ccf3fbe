import { defineStore } from "pinia";
import { reactive } from "vue";

import { call } from "../commands";
import { useInstanceStore } from "./instance";

export interface GameContent {
  saves: Record<string, unknown> | null;
  mods: unknown[] | null;
  resourcepacks: unknown[] | null;
  screenshots: string[] | null;
}

export const useGameContentStore = defineStore("gameContent", () => {
  const gameContent = reactive<GameContent>({ saves: null, mods: null, resourcepacks: null, screenshots: null });

  async function refreshSaves(): Promise<void> {
    const id = useInstanceStore().currentInstanceId;
    if (!id) return;
    const saves = await call("plugin:content|cmd_get_all_levels", { instanceId: id });
    if (useInstanceStore().currentInstanceId === id) gameContent.saves = saves;
  }

  return { gameContent, refreshSaves };
});
