// @vitest-environment happy-dom
import { afterAll, describe, expect, it, vi } from "vitest";

import { attachConsole } from "../../src/desktop";
import { fakeShell, settle } from "./fakeShell";

const written: { level: number; message: string }[] = [];
fakeShell({
  "plugin:log|log": (args) => {
    written.push({ level: args.level as number, message: args.message as string });
    return null;
  },
});
// The page's own console stays quiet; the tie writes to the launcher's log all the same.
for (const name of ["log", "debug", "info", "warn", "error"] as const) vi.spyOn(console, name).mockImplementation(() => {});
attachConsole();
afterAll(() => vi.restoreAllMocks());

async function logged(act: () => void): Promise<{ level: number; message: string }> {
  written.length = 0;
  act();
  await settle();
  expect(written).toHaveLength(1);
  return written[0];
}

describe("the console tie", () => {
  it("writes an Error as its name, message and stack, at the console method's level", async () => {
    const { level, message } = await logged(() => console.error(new TypeError("boom")));
    expect(level).toBe(1);
    expect(message).toMatch(/^TypeError: boom\n\s+at /);
  });

  it.each([
    ["text as it is", () => console.info("Frontend loaded"), 3, /^Frontend loaded$/],
    ["a record as JSON", () => console.warn({ kind: "Io", message: "disk full" }), 2, /^\{"kind":"Io","message":"disk full"\}$/],
    ["Errors inside a record written out", () => console.log({ cause: new RangeError("deep") }), 5, /^\{"cause":"RangeError: deep\\n\s+at /],
    ["the first argument only", () => console.debug("first", { token: "secret" }), 4, /^first$/],
  ])("writes %s", async (_, act, level, text) => {
    const written = await logged(act);
    expect(written.level).toBe(level);
    expect(written.message).toMatch(text);
  });

  it("writes uncaught errors and unhandled rejections at the error level", async () => {
    const uncaught = await logged(() => window.dispatchEvent(new ErrorEvent("error", { error: new Error("late") })));
    expect(uncaught).toMatchObject({ level: 1, message: expect.stringMatching(/^Error: late\n/) as string });
    const rejection = Object.assign(new Event("unhandledrejection"), { reason: { kind: "Aborted", message: "no" } });
    const unhandled = await logged(() => window.dispatchEvent(rejection));
    expect(unhandled).toEqual({ level: 1, message: 'Unhandled rejection: {"kind":"Aborted","message":"no"}' });
  });
});
