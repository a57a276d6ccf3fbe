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
