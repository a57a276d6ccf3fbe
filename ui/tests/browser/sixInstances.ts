// The six instances the game page's browser tests and pictures start from.

import type { ModLoaderType } from "../../src/types";
import type { Launcher } from "./fixture";

// Six instances, made in an order that is none of the orders the list offers.
export const SIX: [string, string, ModLoaderType | null][] = [
  ["Echo", "1.21.1", "Neoforge"],
  ["Alpha", "1.20.1", "Fabric"],
  ["Delta", "1.20.4", "Quilt"],
  ["Foxtrot", "1.19.2", "Fabric"],
  ["Charlie", "1.21", null],
  ["Bravo", "1.20.1", "Forge"],
];

export async function createSix(launcher: Launcher): Promise<void> {
  for (const [name, minecraft, loader] of SIX) {
    await launcher.call("plugin:instance|cmd_create_instance", {
      config: {
        name,
        runtime: { minecraft, ...(loader ? { mod_loader_type: loader, mod_loader_version: "1.0.0" } : {}) },
        launch_config: { enable_instance_specific_settings: false },
      },
      id: name,
    });
  }
}
