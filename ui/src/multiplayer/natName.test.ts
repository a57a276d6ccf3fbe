import { describe, expect, it } from "vitest";

import { natName, peerPollMs } from "./natName";

describe("NAT types", () => {
  it.each([
    [0, "Unknown"],
    [3, "FullCone"],
    [9, "SymmetricEasyDec"],
    [10, "NAT10"],
  ])("names %i %s", (n, name) => expect(natName(n)).toBe(name));

  it.each([
    [null, 10_000],
    [0, 10_000],
    [6, 60_000],
  ])("polls the peers of a local NAT %s every %i ms", (nat, ms) => expect(peerPollMs(nat)).toBe(ms));
});
