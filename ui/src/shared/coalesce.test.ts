import { describe, expect, it } from "vitest";

import { coalesced } from "./coalesce";

describe("coalesced saves", () => {
  it("sends one save at a time, merges what came meanwhile into one, and ends with the latest state", async () => {
    let state = "";
    const sent: string[] = [];
    const waiting: (() => void)[] = [];
    let running = 0;
    let most = 0;
    const saves = coalesced(
      () =>
        new Promise<void>((resolve) => {
          running++;
          most = Math.max(most, running);
          sent.push(state);
          waiting.push(() => {
            running--;
            resolve();
          });
        }),
      () => {},
    );
    for (const text of ["a", "ab", "abc", "abcd"]) {
      state = text;
      saves.request();
    }
    const done = saves.settled();
    while (waiting.length) {
      waiting.shift()!();
      await Promise.resolve();
      await Promise.resolve();
    }
    await done;
    expect(sent).toEqual(["a", "abcd"]);
    expect(most).toBe(1);
  });

  it("goes on after a failed save and reports it", async () => {
    const failures: unknown[] = [];
    let n = 0;
    const saves = coalesced(
      () => (++n === 1 ? Promise.reject(new Error("disk full")) : Promise.resolve()),
      (e) => failures.push(e),
    );
    saves.request();
    await saves.settled();
    saves.request();
    await saves.settled();
    expect(n).toBe(2);
    expect(failures).toHaveLength(1);
  });
});
