import { describe, expect, it } from "vitest";

import { latestOnly } from "./latest";

// A request whose answer the test hands out when it likes.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("latest answer wins", () => {
  it("applies only the newest answer when an older one comes last", async () => {
    const latest = latestOnly();
    const applied: string[] = [];
    const first = deferred<string>();
    const second = deferred<string>();
    const third = deferred<string>();
    const runs = [first, second, third].map((d) => latest.run(() => d.promise, (a) => applied.push(a)));
    third.resolve("third");
    first.resolve("first");
    second.resolve("second");
    expect(await Promise.all(runs)).toEqual([false, false, true]);
    expect(applied).toEqual(["third"]);
  });

  it("drops an older request's failure and rejects with the newest one's", async () => {
    const latest = latestOnly();
    const older = deferred<string>();
    const newer = deferred<string>();
    const olderRun = latest.run(() => older.promise, () => {});
    const newerRun = latest.run(() => newer.promise, () => {});
    older.reject("old failure");
    newer.reject("new failure");
    await expect(olderRun).resolves.toBe(false);
    await expect(newerRun).rejects.toBe("new failure");
  });
});
