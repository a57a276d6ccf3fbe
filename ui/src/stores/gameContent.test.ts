// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import type { Instance } from "../types";
import { useGameContentStore } from "./gameContent";
import { useInstanceStore } from "./instance";

const CONTENT = [
  "plugin:content|cmd_get_all_levels",
  "plugin:content|cmd_parse_mods",
  "plugin:content|cmd_get_all_resourcepacks",
  "plugin:content|cmd_list_screenshots",
];

function instance(id: string): Instance {
  return {
    id,
    config: { name: id, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
    installed: true,
    last_played: null,
    has_background: false,
  };
}

async function setup(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const shell = fakeShell({
    "plugin:instance|cmd_list_instances": () => [instance("a"), instance("b")],
    "plugin:content|cmd_get_all_levels": ({ instanceId }) => ({ [`world-${String(instanceId)}`]: { LevelName: "W" } }),
    "plugin:content|cmd_parse_mods": () => [],
    "plugin:content|cmd_get_all_resourcepacks": () => [],
    "plugin:content|cmd_list_screenshots": () => ["/shots/1.png"],
    "plugin:content|cmd_get_save_icon": () => "data:image/png;base64,AAAA",
    ...handlers,
  });
  const instances = useInstanceStore();
  await instances.loadInstances();
  const content = useGameContentStore();
  await settle();
  await settle();
  return { shell, instances, content, contentCalls: () => shell.names().filter((n) => CONTENT.includes(n)) };
}

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

describe("content of the current instance", () => {
  it.each([
    // Back within 10 s: the cached answers show and nothing is asked.
    [5_000, 0, true],
    // Between 10 and 60 s: the cached answers show at once and all four are asked again.
    [30_000, 4, true],
    // After 60 s: nothing cached shows, all four are asked again.
    [61_000, 4, false],
  ])("switching away and back after %i ms asks %i times", async (after, calls, shownAtOnce) => {
    const { shell, instances, content, contentCalls } = await setup();
    expect(content.gameContent.saves).toEqual({ "world-a": { LevelName: "W" } });
    instances.setCurrentInstance("b");
    await settle();
    await settle();
    vi.setSystemTime(1_700_000_000_000 + after);
    shell.calls.length = 0;
    instances.setCurrentInstance("a");
    expect(content.gameContent.screenshots !== null).toBe(shownAtOnce);
    await settle();
    await settle();
    expect(contentCalls()).toHaveLength(calls);
    expect(content.gameContent.saves).toEqual({ "world-a": { LevelName: "W" } });
  });

  it("counts a missing folder as empty, shows other failures, and one failure stops none of the others", async () => {
    const { content } = await setup({
      "plugin:content|cmd_parse_mods": () => Promise.reject({ kind: "Io", message: "No such file or directory" }),
      "plugin:content|cmd_get_all_resourcepacks": () => Promise.reject({ kind: "Nbt", message: "broken pack" }),
    });
    expect(content.gameContent.mods).toEqual([]);
    expect(content.gameContent.resourcepacks).toBeNull();
    expect(content.errors.resourcepacks).toContain("broken pack");
    expect(content.gameContent.screenshots).toEqual(["/shots/1.png"]);
  });

  it("keeps only the mods the player added, not the jars bundled inside them", async () => {
    const mod = (name: string, embedded: boolean) => ({ path: `/mods/${name}.jar`, name, authors: [], loader: "fabric", disabled: false, embedded });
    const { content } = await setup({
      "plugin:content|cmd_parse_mods": () => [mod("fabric-api", false), mod("fabric-api-base", true), mod("sodium", false)],
    });
    expect(content.gameContent.mods?.map((m) => m.name)).toEqual(["fabric-api", "sodium"]);
  });

  it("fetches the icon of every save whenever the list changes", async () => {
    const { shell, content } = await setup();
    expect(content.saveIcons).toEqual({ "world-a": "data:image/png;base64,AAAA" });
    shell.calls.length = 0;
    await content.refreshSaves();
    await settle();
    expect(shell.names()).toEqual(["plugin:content|cmd_get_all_levels", "plugin:content|cmd_get_save_icon"]);
  });

  it("drops the cache when the list of instances changes", async () => {
    let lists = 0;
    const { shell, instances, contentCalls } = await setup({
      "plugin:instance|cmd_list_instances": () => [instance("a"), instance("b"), instance(`c${++lists}`)],
    });
    instances.setCurrentInstance("b");
    await settle();
    await instances.loadInstances();
    await settle();
    shell.calls.length = 0;
    instances.setCurrentInstance("a");
    await settle();
    await settle();
    expect(contentCalls()).toHaveLength(4);
  });
});
