import { describe, expect, it } from "vitest";

import { isRoomCode, ROOM_CODE_SYMBOLS } from "./roomCode";

// The rule written out with big numbers, to hold the shortcut against.
function byTheRule(code: string): boolean {
  const symbols = code.slice(2).replaceAll("-", "");
  let n = 0n;
  for (let i = symbols.length - 1; i >= 0; i--) n = n * 34n + BigInt(ROOM_CODE_SYMBOLS.indexOf(symbols[i]));
  return n % 7n === 0n;
}

describe("room codes", () => {
  it.each([
    ["sixteen zeros (value 0)", "U/0000-0000-0000-0000", true],
    ["one as the first, least significant symbol", "U/1000-0000-0000-0000", false],
    ["seven", "U/7000-0000-0000-0000", true],
    ["34 + 6 × 34², which leaves -1 + 6 = 5 modulo 7", "U/0160-0000-0000-0000", false],
    ["34 + 34², which leaves 0", "U/0110-0000-0000-0000", true],
    ["one the rooms stand-in made for port 25565", "U/X3N0-GN6G-ZK37-7PV1", true],
    ["that code with one symbol changed", "U/X3N0-GN6G-ZK37-7PV2", false],
    ["lower case", "U/x3n0-gn6g-zk37-7pv1", false],
    ["the letter O", "U/O000-0000-0000-0000", false],
    ["the letter I", "U/I000-0000-0000-0000", false],
    ["a lower-case prefix", "u/0000-0000-0000-0000", false],
    ["three groups", "U/0000-0000-0000", false],
    ["a group of five", "U/00000-0000-0000-0000", false],
    ["spaces around it", " U/0000-0000-0000-0000 ", false],
    ["another separator", "U/0000_0000_0000_0000", false],
    ["the old stand-in form", "TV-00080-I", false],
    ["nothing", "", false],
  ])("%s: %s is %s", (_, code, valid) => {
    expect(isRoomCode(code)).toBe(valid);
  });

  it("agrees with the rule on codes of every remainder", () => {
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const seen = new Set<boolean>();
    for (let k = 0; k < 500; k++) {
      const groups = [0, 1, 2, 3].map(() =>
        Array.from({ length: 4 }, () => ROOM_CODE_SYMBOLS[next() % 34]).join(""),
      );
      const code = `U/${groups.join("-")}`;
      expect(isRoomCode(code), code).toBe(byTheRule(code));
      seen.add(byTheRule(code));
    }
    expect(seen.size).toBe(2);
  });
});
