// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import { useInstanceStore } from "./instance";

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => vi.restoreAllMocks());

describe("play time", () => {
  it.each([
    // Never launched: no logs folder, which is no play time yet rather than a fault.
    ["an instance without logs", () => Promise.reject({ kind: "Io", message: "No such file or directory" }), undefined, 0],
    ["a failure of another kind", () => Promise.reject({ kind: "Zip", message: "broken log" }), undefined, 1],
    ["an answer", () => 3600, 3600, 0],
  ])("is asked once per instance for %s, however often the game page shows it", async (_, answer, shown, warnings) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const shell = fakeShell({ "plugin:instance|cmd_calculate_playtime": answer });
    const instances = useInstanceStore();
    for (let visit = 0; visit < 3; visit++) {
      instances.loadPlaytime("a");
      await settle();
    }
    expect(shell.names()).toEqual(["plugin:instance|cmd_calculate_playtime"]);
    expect(instances.playtimes.a).toBe(shown);
    expect(warn).toHaveBeenCalledTimes(warnings);
  });
});

describe("the launcher's log", () => {
  // The page starts in Chinese until the player's language is settled; the log is read by whoever fixes the
  // fault, and keeps the launcher's own words.
  it.each([
    ["a fresh data root's missing instances folder", "info", "cmd_list_instances", "Io", () => useInstanceStore().loadInstances()],
    ["a play time that cannot be worked out", "warn", "cmd_calculate_playtime", "Zip", () => useInstanceStore().loadPlaytime("a")],
  ] as const)("gets the launcher's text for %s, not the page's sentence", async (_, level, command, kind, act) => {
    const logged = vi.spyOn(console, level).mockImplementation(() => {});
    fakeShell({ [`plugin:instance|${command}`]: () => Promise.reject({ kind, message: "No such file or directory" }) });
    await act();
    await settle();
    const text = logged.mock.calls.map((c) => String(c[0])).join("\n");
    expect(text).toContain("No such file or directory");
    expect(text).not.toMatch(/[\u4e00-\u9fff]/);
  });
});
