import { describe, expect, it } from "vitest";

import type { Instance, ModLoaderType } from "../types";
import { groupInstances, matchesSearch, prepareSearch } from "./grouping";

function instance(id: string, loader: string | null, starred = false, minecraft = "1.20.1"): Instance {
  return {
    id,
    config: {
      name: `Pack ${id}`,
      runtime: { minecraft, mod_loader_type: loader as ModLoaderType | null },
      group: starred ? ["starred"] : [],
      launch_config: { enable_instance_specific_settings: false },
    },
    installed: true,
    last_played: null,
    has_background: false,
  };
}

// As the launcher sorted them; grouping keeps that order within each group.
const LIST = [
  instance("v", null, true),
  instance("f1", "Fabric"),
  instance("fo", "Forge", true),
  instance("q", "Quilt"),
  instance("n", "Neoforge", false, "1.21.1"),
  instance("f2", "fabric"),
];

const shape = (groups: ReturnType<typeof groupInstances>) =>
  groups.map((g) => `${g.key}:${g.instances.map((i) => i.id).join(",")}`);

describe("instance groups", () => {
  it.each([
    ["none", "", ["starred:v,fo", "all:v,f1,fo,q,n,f2"]],
    // Loader order quilt, fabric, neoforge, forge, vanilla; "fabric" in lower case joins Fabric.
    ["loader", "", ["starred:v,fo", "quilt:q", "fabric:f1,f2", "neoforge:n", "forge:fo", "vanilla:v"]],
    // Empty groups are left out: no favourite matches, nor any other loader.
    ["loader", "FABRIC", ["fabric:f1,f2"]],
    ["none", "  vanilla ", ["starred:v", "all:v"]],
    ["none", "1.21", ["all:n"]],
    ["loader", "nothing at all", []],
  ] as const)("mode %s, search %j", (mode, search, expected) => {
    expect(shape(groupInstances(LIST, mode, search))).toEqual(expected);
  });

  it("titles favourites and all from the catalogue and loaders by name", () => {
    const groups = groupInstances(LIST, "loader", "");
    expect(groups.map((g) => g.titleKey ?? g.title)).toEqual([
      "game.instances.groupTitle.favorites",
      "Quilt",
      "Fabric",
      "Neoforge",
      "Forge",
      "Vanilla",
    ]);
  });

  it("searches the name, the game version and the loader", () => {
    const i = instance("x", "Quilt", false, "24w14a");
    expect(["pack x", "24W14", "quil", ""].map((s) => matchesSearch(i, s))).toEqual([true, true, true, true]);
    expect(matchesSearch(i, "vanilla")).toBe(false);
    // Two fields never run together into one match.
    expect(matchesSearch(i, "x24w")).toBe(false);
  });

  it("prepares a list slice by slice, and a search afterwards finds what it found before", () => {
    const list = [...LIST];
    expect([prepareSearch(list, 0, 4), prepareSearch(list, 4, 4), prepareSearch(list, 6, 4)]).toEqual([4, 6, 6]);
    expect(shape(groupInstances(list, "loader", "fabric"))).toEqual(["fabric:f1,f2"]);
  });

  it("finds a record by its new name after it was renamed in place", () => {
    const i = instance("r", null);
    prepareSearch([i], 0, 1);
    expect(matchesSearch(i, "pack r")).toBe(true);
    i.config.name = "Skyblock";
    i.config.runtime.mod_loader_type = "Fabric";
    expect([matchesSearch(i, "pack r"), matchesSearch(i, "skyb"), matchesSearch(i, "fabric")]).toEqual([false, true, true]);
  });
});
