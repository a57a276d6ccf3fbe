import { createHash } from "node:crypto";

import { describe, expect, it } from "vitest";

import { isUuid, md5, offlineUuid } from "./offlineUuid";

// The name-based UUID computed here from node's MD5, independently of the module's own digest.
function reference(name: string): string {
  const b = createHash("md5").update("OfflinePlayer:" + name, "utf8").digest();
  b[6] = (b[6] & 0x0f) | 0x30;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = b.toString("hex");
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join("-");
}

describe("offline UUID", () => {
  it("is the well-known offline UUID of Notch", () => {
    expect(offlineUuid("Notch")).toBe("b50ad385-829d-3141-a216-7e7d7539ba7f");
  });

  it.each([
    ["an empty name", ""],
    ["a plain name", "Steve"],
    ["names differing in case only", "steve"],
    ["non-ASCII text, hashed as UTF-8", "玩家_ß"],
    ["a name that fills the first block to 55 bytes", "x".repeat(55 - "OfflinePlayer:".length)],
    ["one that needs a second block for the length", "x".repeat(56 - "OfflinePlayer:".length)],
    ["a long name over several blocks", "y".repeat(300)],
  ])("%s matches the reference", (_, name) => {
    expect(offlineUuid(name)).toBe(reference(name));
  });

  it("digests like MD5 across block edges", () => {
    for (const n of [0, 1, 55, 56, 63, 64, 65, 127, 128, 1000]) {
      const data = Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) & 0xff);
      expect(Buffer.from(md5(data)).toString("hex"), `${n} bytes`).toBe(createHash("md5").update(data).digest("hex"));
    }
  });

  it.each([
    ["hyphenated lower case", "b50ad385-829d-3141-a216-7e7d7539ba7f", true],
    ["hyphenated upper case", "B50AD385-829D-3141-A216-7E7D7539BA7F", true],
    ["32 digits", "b50ad385829d3141a2167e7d7539ba7f", true],
    ["with blanks around it", "  b50ad385829d3141a2167e7d7539ba7f\t", true],
    ["31 digits", "b50ad385829d3141a2167e7d7539ba7", false],
    ["33 digits", "b50ad385829d3141a2167e7d7539ba7ff", false],
    ["a letter outside hexadecimal", "g50ad385-829d-3141-a216-7e7d7539ba7f", false],
    ["hyphens in the wrong places", "b50ad3858-29d-3141-a216-7e7d7539ba7f", false],
    ["some hyphens only", "b50ad385-829d3141a2167e7d7539ba7f", false],
    ["braces", "{b50ad385-829d-3141-a216-7e7d7539ba7f}", false],
    ["empty", "", false],
  ])("%s: %j is %s", (_, text, valid) => {
    expect(isUuid(text)).toBe(valid);
  });
});
