import { describe, expect, it } from "vitest";

import type { YggdrasilAccount } from "../types";
import { profileAlreadyAdded, sameServer } from "./yggdrasilServer";

describe("Yggdrasil servers", () => {
  it.each([
    ["the same text", "https://skin.example/api/yggdrasil", "https://skin.example/api/yggdrasil", true],
    ["a trailing slash", "https://skin.example/api/yggdrasil/", "https://skin.example/api/yggdrasil", true],
    ["several trailing slashes", "https://skin.example/api/yggdrasil//", "https://skin.example/api/yggdrasil", true],
    ["host case", "https://Skin.EXAMPLE/api/yggdrasil", "https://skin.example/api/yggdrasil", true],
    ["blanks around it", "  https://skin.example/api/yggdrasil ", "https://skin.example/api/yggdrasil", true],
    ["the root with and without its slash", "https://skin.example/", "https://skin.example", true],
    ["the scheme alone differs", "http://skin.example/api", "https://skin.example/api", true],
    ["no scheme written", "skin.example/api/", "https://skin.example/api", true],
    ["path case", "https://skin.example/API", "https://skin.example/api", false],
    ["another path", "https://skin.example/api/yggdrasil", "https://skin.example/api", false],
    ["another host", "https://skins.example/api", "https://skin.example/api", false],
    ["another port", "https://skin.example:8443/api", "https://skin.example/api", false],
    ["the default port written out", "https://skin.example:443/api", "https://skin.example/api", true],
  ])("%s: %j and %j are %s", (_, a, b, same) => {
    expect(sameServer(a, b)).toBe(same);
    expect(sameServer(b, a)).toBe(same);
  });

  it("marks a profile added only for the same server, name and id", () => {
    const stored = [
      { api_root: "https://skin.example/api/yggdrasil/", profile: { id: "abc", name: "Alex" } },
    ] as YggdrasilAccount[];
    const cases: [string, { id: string; name: string }, boolean][] = [
      ["https://SKIN.example/api/yggdrasil", { id: "abc", name: "Alex" }, true],
      ["https://skin.example/api/yggdrasil", { id: "abc", name: "Steve" }, false],
      ["https://skin.example/api/yggdrasil", { id: "abd", name: "Alex" }, false],
      ["https://other.example/api/yggdrasil", { id: "abc", name: "Alex" }, false],
    ];
    for (const [root, profile, added] of cases) expect(profileAlreadyAdded(stored, root, profile), root).toBe(added);
  });
});
