// Where an account's skin comes from, the default skin of an account without one, and the head that avatars
// draw from a skin.

import type { Account, GameProfile } from "../types";

// The default skins, in the order the UUID hash picks them: the nine characters slim, then the same nine wide.
const CHARACTERS = ["alex", "ari", "efe", "kai", "makena", "noor", "steve", "sunny", "zuri"] as const;
export const DEFAULT_SKINS: readonly string[] = [
  ...CHARACTERS.map((c) => `${c}-slim`),
  ...CHARACTERS.map((c) => `${c}-wide`),
];

const PICTURES = import.meta.glob<string>("../assets/skins/*.png", { eager: true, query: "?url", import: "default" });

export function defaultSkinUrl(name: string): string {
  return PICTURES[`../assets/skins/${name}.png`];
}

// The default skin of a UUID: its two 64-bit halves XORed, the upper and lower 32 bits of that XORed, read as
// a signed 32-bit number, and its non-negative remainder by the number of skins. Anything but 32 hexadecimal
// digits (hyphens aside) picks the first.
export function defaultSkinOf(uuid: string): string {
  const hex = uuid.replace(/-/g, "");
  if (!/^[0-9a-fA-F]{32}$/.test(hex)) return DEFAULT_SKINS[0];
  const halves = BigInt(`0x${hex.slice(0, 16)}`) ^ BigInt(`0x${hex.slice(16)}`);
  const hash = Number(BigInt.asIntN(32, (halves >> 32n) ^ halves));
  const n = DEFAULT_SKINS.length;
  return DEFAULT_SKINS[((hash % n) + n) % n];
}

// The skin and cape addresses in a profile's "textures" property: Base64 of a JSON document whose `textures`
// holds `SKIN` and `CAPE` records with a `url`. A missing or unreadable property gives neither.
export function texturesOf(profile: GameProfile): { skin: string | null; cape: string | null } {
  const none = { skin: null, cape: null };
  const value = profile.properties?.find((p) => p.name === "textures")?.value;
  if (!value) return none;
  try {
    const bytes = Uint8Array.from(atob(value), (c) => c.charCodeAt(0));
    const document = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    const textures = (document as { textures?: unknown } | null)?.textures;
    if (typeof textures !== "object" || textures === null) return none;
    const url = (key: string) => {
      const u = (textures as Record<string, { url?: unknown } | null | undefined>)[key]?.url;
      return typeof u === "string" && u !== "" ? u : null;
    };
    return { skin: url("SKIN"), cape: url("CAPE") };
  } catch {
    return none;
  }
}

export function accountUuid(account: Account): string {
  switch (account.type) {
    case "Microsoft":
      return account.data.profile.uuid;
    case "Offline":
      return account.data.uuid;
    case "Yggdrasil":
      return account.data.profile.id;
  }
}

export function accountName(account: Account): string {
  switch (account.type) {
    case "Microsoft":
      return account.data.profile.profile_name;
    case "Offline":
      return account.data.name;
    case "Yggdrasil":
      return account.data.profile.name;
  }
}

// The account's own skin (a data URL once the launcher has fetched it), or null.
export function ownSkinOf(account: Account): string | null {
  switch (account.type) {
    case "Microsoft": {
      const skins = account.data.profile.skins;
      return (skins.find((s) => s.state === "ACTIVE") ?? skins[0])?.url || null;
    }
    case "Offline":
      return account.data.skin || null;
    case "Yggdrasil":
      return texturesOf(account.data.profile).skin;
  }
}

// The skin an avatar of the account shows: its own, else its default one.
export function skinUrlOf(account: Account): string {
  return ownSkinOf(account) ?? defaultSkinUrl(defaultSkinOf(accountUuid(account)));
}

// Draws the head of a skin (64 pixels wide, or a multiple) on a square of `size` pixels: the face inset by
// size/18 on every side, the hat layer over the whole square, and no smoothing, so the pixels stay sharp.
export function drawHead(
  ctx: Pick<CanvasRenderingContext2D, "imageSmoothingEnabled" | "clearRect" | "drawImage">,
  skin: CanvasImageSource & { width: number },
  size: number,
): void {
  const unit = skin.width / 64;
  const inset = Math.round(size / 18);
  ctx.imageSmoothingEnabled = false;
  ctx.clearRect(0, 0, size, size);
  ctx.drawImage(skin, 8 * unit, 8 * unit, 8 * unit, 8 * unit, inset, inset, size - 2 * inset, size - 2 * inset);
  ctx.drawImage(skin, 40 * unit, 8 * unit, 8 * unit, 8 * unit, 0, 0, size, size);
}

export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`The picture ${url.slice(0, 64)} could not be loaded`));
    image.src = url;
  });
}
