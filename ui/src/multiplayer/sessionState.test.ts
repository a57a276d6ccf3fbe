import { describe, expect, it } from "vitest";

import { sessionStateName } from "../stores/multiplayer";

describe("session state", () => {
  it.each([
    [0, "waiting"],
    [3, "host-ok"],
    [7, "exception"],
    [8, "unknown"],
    [-1, "unknown"],
    [1.5, "unknown"],
    ["host-ok", "host-ok"],
    ["guest-starting", "guest-starting"],
    ["HostOk", "unknown"],
    [null, "unknown"],
  ])("%j reads as %s", (state, name) => {
    expect(sessionStateName(state)).toBe(name);
  });
});
