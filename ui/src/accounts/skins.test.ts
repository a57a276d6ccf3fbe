import { describe, expect, it } from "vitest";

import type { Account, GameProfile } from "../types";
import { DEFAULT_SKINS, defaultSkinOf, defaultSkinUrl, drawHead, ownSkinOf, skinUrlOf, texturesOf } from "./skins";

const base64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const profile = (value?: string): GameProfile => ({
  id: "b7f3a2d19e4c4f1a8c3d2e6f7a8b9c0d",
  name: "Ünïcode",
  properties: value === undefined ? [] : [{ name: "textures", value, signature: null }],
});

describe("default skin", () => {
  it.each([
    ["the all-zero UUID", "00000000-0000-0000-0000-000000000000", "alex-slim"],
    ["a hash of -2^31 (a plain absolute value would pick efe-slim)", "80000000-0000-0000-0000-000000000000", "sunny-wide"],
    ["a negative hash, -553033815", "b7f3a2d1-9e4c-4f1a-8c3d-2e6f7a8b9c0d", "kai-slim"],
    ["the same UUID without hyphens", "b7f3a2d19e4c4f1a8c3d2e6f7a8b9c0d", "kai-slim"],
    ["a positive hash, 1514352880", "C0FFEE00-1234-5678-9ABC-DEF012345678", "ari-wide"],
    ["a hash of 1", "ffffffff-ffff-ffff-ffff-fffffffffffe", "ari-slim"],
    ["text that is no UUID", "not-a-uuid", "alex-slim"],
  ])("%s picks %s", (_, uuid, skin) => {
    expect(defaultSkinOf(uuid)).toBe(skin);
  });

  it("has a picture for each of the eighteen", () => {
    expect(DEFAULT_SKINS).toHaveLength(18);
    expect(new Set(DEFAULT_SKINS.map(defaultSkinUrl)).size).toBe(18);
    expect(DEFAULT_SKINS.every((name) => defaultSkinUrl(name)?.endsWith(`${name}.png`))).toBe(true);
  });
});

describe("skin sources", () => {
  const textures = base64(
    JSON.stringify({ profileName: "Ünïcode", textures: { SKIN: { url: "data:image/png;base64,SKIN" }, CAPE: { url: "https://t.example/c" } } }),
  );
  it.each([
    ["skin and cape", textures, { skin: "data:image/png;base64,SKIN", cape: "https://t.example/c" }],
    ["no textures member", base64("{}"), { skin: null, cape: null }],
    ["textures without a cape", base64('{"textures":{"SKIN":{"url":"u"}}}'), { skin: "u", cape: null }],
    ["text that is not Base64", "%%%", { skin: null, cape: null }],
    ["Base64 of something not JSON", base64("<html>"), { skin: null, cape: null }],
    ["no property", undefined, { skin: null, cape: null }],
  ])("reads the textures property with %s", (_, value, found) => {
    expect(texturesOf(profile(value))).toEqual(found);
  });

  const microsoft = (skins: { state: string; url: string }[]): Account => ({
    type: "Microsoft",
    data: {
      refresh_token: "",
      minecraft_access_token: "",
      expires_at: 0,
      profile: {
        profile_name: "P",
        uuid: "80000000-0000-0000-0000-000000000000",
        skins: skins.map((s) => ({ ...s, id: "", textureKey: "", variant: "CLASSIC" })),
        capes: [],
      },
    },
  });
  it.each([
    ["the active Microsoft skin", microsoft([{ state: "INACTIVE", url: "a" }, { state: "ACTIVE", url: "b" }]), "b"],
    ["the first Microsoft skin when none is active", microsoft([{ state: "INACTIVE", url: "a" }]), "a"],
    ["an offline account's skin", { type: "Offline", data: { name: "n", uuid: "0", skin: "data:x" } }, "data:x"],
    ["a Yggdrasil profile's SKIN", { type: "Yggdrasil", data: { profile: profile(textures) } } as Account, "data:image/png;base64,SKIN"],
  ] as [string, Account, string][])("takes %s", (_, account, url) => {
    expect(ownSkinOf(account)).toBe(url);
  });

  it("falls back to the default skin of the account's UUID", () => {
    expect(skinUrlOf(microsoft([]))).toBe(defaultSkinUrl("sunny-wide"));
    expect(skinUrlOf({ type: "Offline", data: { name: "n", uuid: "00000000000000000000000000000000", skin: null } })).toBe(
      defaultSkinUrl("alex-slim"),
    );
  });
});

describe("head drawing", () => {
  it.each([
    [64, 128, 4],
    [36, 64, 2],
    [8, 64, 0],
  ])("on %i pixels from a %i-wide skin insets the face by %i and lays the hat over all", (size, width, inset) => {
    const calls: unknown[][] = [];
    const ctx = { imageSmoothingEnabled: true, clearRect: () => {}, drawImage: (...a: unknown[]) => calls.push(a.slice(1)) };
    drawHead(ctx, { width } as HTMLImageElement, size);
    const u = width / 64;
    expect(ctx.imageSmoothingEnabled).toBe(false);
    expect(calls).toEqual([
      [8 * u, 8 * u, 8 * u, 8 * u, inset, inset, size - 2 * inset, size - 2 * inset],
      [40 * u, 8 * u, 8 * u, 8 * u, 0, 0, size, size],
    ]);
  });
});
