// Paints the launcher's eighteen default skins: nine characters, each in a slim (3-pixel arms) and a wide
// (4-pixel arms) outfit, in the 64x64 layout the game reads. Everything is computed here, from the character
// table below and a random generator seeded by the skin's name, so a run always writes the same pictures.
//
//   node tools/paint-skins.mjs                  writes src/assets/skins/<name>-<model>.png
//   node tools/paint-skins.mjs --preview FILE   also writes an enlarged sheet of all eighteen, to look at

import { mkdirSync, writeFileSync } from "node:fs";
import { Buffer } from "node:buffer";
import { dirname, join } from "node:path";
import process from "node:process";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync } from "node:zlib";

const OUT = join(dirname(fileURLToPath(import.meta.url)), "../src/assets/skins");

// ---- the characters ----------------------------------------------------------------------------------------

// hair: "short" (ears free), "long" (down the back and the sides), "curly" (a rounded crown on the hat layer),
// "bun" (a knot on top), "fringe" (a straight fringe over the brow).
// motif of the shirt: "collar", "stripe", "zip", "pocket", "hoodie", "sash".
// legs: "trousers" or "shorts".
const CHARACTERS = [
  {
    name: "alex", skin: "#f0c8a0", hair: "#c8612a", eyes: "#3f8f4f", lips: "#c07a6a", hairStyle: "long",
    slim: { shirt: "#6f8f3a", accent: "#4d6628", legs: "#7a5434", shoes: "#3b2a20", motif: "collar", legStyle: "trousers" },
    wide: { shirt: "#2f8f8a", accent: "#e6d6a8", legs: "#44474f", shoes: "#2a2a2e", motif: "stripe", legStyle: "trousers" },
  },
  {
    name: "ari", skin: "#e8b992", hair: "#4a2e1e", eyes: "#6b4226", lips: "#b46a5e", hairStyle: "fringe",
    slim: { shirt: "#d9708c", accent: "#f3d0da", legs: "#2f3f66", shoes: "#f2f0ea", motif: "pocket", legStyle: "trousers" },
    wide: { shirt: "#d6a531", accent: "#8a6a1c", legs: "#25252b", shoes: "#8c3b2c", motif: "zip", legStyle: "trousers" },
  },
  {
    name: "efe", skin: "#7a4a2c", hair: "#1c1410", eyes: "#2b1a10", lips: "#5a3020", hairStyle: "curly",
    slim: { shirt: "#e0782e", accent: "#fbe1c6", legs: "#b59a6a", shoes: "#4a3426", motif: "sash", legStyle: "trousers" },
    wide: { shirt: "#5aa6d8", accent: "#1f5f8c", legs: "#3a5a8c", shoes: "#f0eee8", motif: "collar", legStyle: "trousers" },
  },
  {
    name: "kai", skin: "#d9a577", hair: "#15151a", eyes: "#3a2618", lips: "#a8624e", hairStyle: "fringe",
    slim: { shirt: "#c23a3a", accent: "#f2f2f2", legs: "#6c6f78", shoes: "#1e1e22", motif: "hoodie", legStyle: "trousers" },
    wide: { shirt: "#3f7a4a", accent: "#c9b27a", legs: "#6b4a30", shoes: "#2b2019", motif: "pocket", legStyle: "shorts" },
  },
  {
    name: "makena", skin: "#5e3822", hair: "#120c0a", eyes: "#b07a2a", lips: "#4a2618", hairStyle: "bun",
    slim: { shirt: "#8a5cc2", accent: "#e2d0f5", legs: "#2c2838", shoes: "#c7a24a", motif: "stripe", legStyle: "trousers" },
    wide: { shirt: "#e8735f", accent: "#fff0d8", legs: "#5f6b35", shoes: "#3a2b1e", motif: "sash", legStyle: "trousers" },
  },
  {
    name: "noor", skin: "#c89066", hair: "#2a1a14", eyes: "#7a6a3a", lips: "#9c5646", hairStyle: "long",
    slim: { shirt: "#b7a6e0", accent: "#6e5ca8", legs: "#3a3d46", shoes: "#1f1f24", motif: "zip", legStyle: "trousers" },
    wide: { shirt: "#8c2f3f", accent: "#e8c35a", legs: "#2d3a5c", shoes: "#5a3a28", motif: "collar", legStyle: "trousers" },
  },
  {
    name: "steve", skin: "#d9a27a", hair: "#5a3a22", eyes: "#3a66b0", lips: "#9a5a48", hairStyle: "short",
    slim: { shirt: "#e3c04a", accent: "#8a6a1a", legs: "#55607a", shoes: "#3a3a40", motif: "pocket", legStyle: "trousers" },
    wide: { shirt: "#a9482f", accent: "#f0d8b0", legs: "#2c3a58", shoes: "#40302a", motif: "stripe", legStyle: "trousers" },
  },
  {
    name: "sunny", skin: "#f3cfaa", hair: "#e8c25a", eyes: "#4a86c8", lips: "#d07a70", hairStyle: "short",
    slim: { shirt: "#7fcfa8", accent: "#f7f3e0", legs: "#e6dcc4", shoes: "#6a8f7a", motif: "hoodie", legStyle: "shorts" },
    wide: { shirt: "#f2b324", accent: "#a0522d", legs: "#7a5a3c", shoes: "#2e2a26", motif: "sash", legStyle: "trousers" },
  },
  {
    name: "zuri", skin: "#4a2c1a", hair: "#0e0a08", eyes: "#6a3a1a", lips: "#3c1e12", hairStyle: "curly",
    slim: { shirt: "#2e9a6a", accent: "#c8f0dc", legs: "#3b3b42", shoes: "#e8e4dc", motif: "zip", legStyle: "trousers" },
    wide: { shirt: "#4a4ab0", accent: "#f0c040", legs: "#b8946a", shoes: "#2a241e", motif: "hoodie", legStyle: "trousers" },
  },
];

// ---- colours and randomness -----------------------------------------------------------------------------------

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}
const clamp = (v) => Math.max(0, Math.min(255, Math.round(v)));
const shade = (c, f) => [clamp(c[0] * f), clamp(c[1] * f), clamp(c[2] * f)];
const mix = (a, b, t) => [clamp(a[0] + (b[0] - a[0]) * t), clamp(a[1] + (b[1] - a[1]) * t), clamp(a[2] + (b[2] - a[2]) * t)];

// mulberry32, seeded from the skin's name: the same name always paints the same grain.
function generator(seedText) {
  let seed = 2166136261;
  for (const ch of seedText) seed = Math.imul(seed ^ ch.charCodeAt(0), 16777619) >>> 0;
  return () => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// ---- the picture ----------------------------------------------------------------------------------------------

function picture(size = 64) {
  return { width: size, height: size, data: new Uint8Array(size * size * 4) };
}
function put(img, x, y, c) {
  const i = (y * img.width + x) * 4;
  img.data[i] = c[0];
  img.data[i + 1] = c[1];
  img.data[i + 2] = c[2];
  img.data[i + 3] = c.length > 3 ? c[3] : 255;
}
function get(img, x, y) {
  const i = (y * img.width + x) * 4;
  return [img.data[i], img.data[i + 1], img.data[i + 2], img.data[i + 3]];
}

// The game's unwrapping of a box of w x h x d pixels whose texture starts at (u, v). `paint` answers a colour
// (or null for nothing) for pixel (x, y) of a face; `depth` is how far that pixel of a side face lies from
// the front (0 at the front edge).
function box(img, u, v, w, h, d, paint) {
  const faces = [
    ["top", u + d, v, w, d],
    ["bottom", u + d + w, v, w, d],
    ["right", u, v + d, d, h],
    ["front", u + d, v + d, w, h],
    ["left", u + d + w, v + d, d, h],
    ["back", u + d + w + d, v + d, w, h],
  ];
  for (const [face, fx, fy, fw, fh] of faces) {
    for (let y = 0; y < fh; y++) {
      for (let x = 0; x < fw; x++) {
        const depth = face === "right" ? fw - 1 - x : face === "left" ? x : 0;
        const c = paint(face, x, y, fw, fh, depth);
        if (c) put(img, fx + x, fy + y, c);
      }
    }
  }
}

// Light from above and in front, so the flat pictures keep some roundness.
const LIGHT = { top: 1.08, front: 1.0, right: 0.92, left: 0.92, back: 0.86, bottom: 0.78 };

function paintSkin(ch, model) {
  const outfit = ch[model];
  const random = generator(`${ch.name}-${model}`);
  const grain = (c, amount = 0.04) => shade(c, 1 + (random() * 2 - 1) * amount);
  const skin = rgb(ch.skin);
  const hair = rgb(ch.hair);
  const shirt = rgb(outfit.shirt);
  const accent = rgb(outfit.accent);
  const legs = rgb(outfit.legs);
  const shoes = rgb(outfit.shoes);
  const img = picture();
  const armWidth = model === "slim" ? 3 : 4;

  // Hair has strands: mostly its colour, some darker and some lighter pixels.
  const hairPixel = (face) => {
    const r = random();
    const base = r < 0.22 ? shade(hair, 0.82) : r > 0.88 ? shade(hair, 1.16) : hair;
    return grain(shade(base, LIGHT[face]), 0.03);
  };
  const skinPixel = (face, f = 1) => grain(shade(skin, LIGHT[face] * f), 0.02);

  // -- head --
  const style = ch.hairStyle;
  const longHair = style === "long";
  box(img, 0, 0, 8, 8, 8, (face, x, y, w, h, depth) => {
    if (face === "top") return hairPixel(face);
    if (face === "bottom") return longHair && y >= 5 ? hairPixel(face) : skinPixel(face, 0.9);
    if (face === "back") return y < (longHair ? 8 : 6) ? hairPixel(face) : skinPixel(face, 0.95);
    if (face === "right" || face === "left") {
      // Hair over the top rows and the back half; the ear in the middle stays free unless the hair is long.
      const reach = longHair ? 8 : y < 2 ? 8 : y < 6 ? 4 : style === "short" ? 2 : 3;
      if (y < 2 || depth >= w - reach) return hairPixel(face);
      if (y >= 3 && y <= 4 && depth >= 3 && depth <= 4) return skinPixel(face, 0.86);
      return skinPixel(face);
    }
    // The face.
    if (y === 0) return hairPixel(face);
    if (y === 1) {
      if (style === "fringe") return hairPixel(face);
      if (style === "short" || style === "curly") return x <= 1 || x >= 6 || x === 4 ? hairPixel(face) : skinPixel(face);
      if (x <= 2 || x >= 6) return hairPixel(face);
    }
    if (y === 2 && style === "fringe" && (x <= 1 || x >= 6 || x === 3)) return hairPixel(face);
    if (x === 0 || x === 7) {
      const sides = longHair ? 8 : style === "bun" || style === "fringe" ? 4 : 3;
      if (y < sides) return hairPixel(face);
    }
    if (y === 3 && (x === 1 || x === 2 || x === 5 || x === 6)) return shade(hair, 0.9);
    if (y === 4) {
      if (x === 1 || x === 6) return [244, 242, 238];
      if (x === 2 || x === 5) return rgb(ch.eyes);
    }
    if (y === 5 && (x === 3 || x === 4)) return skinPixel(face, 0.88);
    if (y === 6 && (x === 3 || x === 4)) return grain(rgb(ch.lips), 0.02);
    if (y === 6 && (x === 2 || x === 5)) return skinPixel(face, 0.94);
    return skinPixel(face);
  });

  // -- hat layer: only what the hair style puts above the head --
  box(img, 32, 0, 8, 8, 8, (face, x, y, w, h, depth) => {
    if (style === "curly") {
      // A rounded crown: the top, and a band around the upper rows.
      if (face === "top") return x === 0 && y === 0 || x === 7 && y === 0 ? null : hairPixel(face);
      if (face === "bottom") return null;
      if (face === "front") return y === 0 || (y === 1 && (x <= 1 || x >= 6)) ? hairPixel(face) : null;
      if (face === "back") return y <= 4 ? hairPixel(face) : null;
      return y <= 1 || (y <= 3 && depth >= 4) ? hairPixel(face) : null;
    }
    if (style === "bun") {
      // A knot on the crown, seen from above and from the back.
      if (face === "top") return x >= 2 && x <= 5 && y >= 1 && y <= 4 ? hairPixel(face) : null;
      if (face === "back") return y === 0 && x >= 2 && x <= 5 ? hairPixel(face) : null;
      return null;
    }
    return null;
  });

  // -- body --
  box(img, 16, 16, 8, 12, 4, (face, x, y) => {
    if (face === "bottom") return grain(shade(legs, LIGHT[face]));
    if (y === 11 && face !== "top") return grain(shade(mix(legs, [20, 16, 12], 0.45), LIGHT[face]), 0.02);
    let c = shirt;
    const motif = outfit.motif;
    if (face === "front") {
      if (motif === "collar" && y === 0 && (x === 3 || x === 4)) return skinPixel(face);
      if (motif === "collar" && y <= 1 && (x === 2 || x === 5)) c = accent;
      if (motif === "stripe" && (y === 5 || y === 6)) c = accent;
      if (motif === "zip" && (x === 3 || x === 4) && x === 4 - (y % 2)) c = accent;
      if (motif === "zip" && y === 0 && (x === 3 || x === 4)) c = accent;
      if (motif === "pocket" && y >= 3 && y <= 5 && x >= 5 && x <= 6) c = y === 3 ? shade(accent, 0.9) : accent;
      if (motif === "hoodie") {
        if (y === 0) c = shade(shirt, 0.8);
        if (y >= 1 && y <= 4 && (x === 2 || x === 5)) c = accent;
        if (y >= 7 && y <= 9 && x >= 2 && x <= 5) c = shade(shirt, 0.86);
      }
      if (motif === "sash" && (x + y === 8 || x + y === 9)) c = accent;
    }
    if (face === "back" && motif === "hoodie" && y <= 2) c = shade(shirt, 0.84);
    if (face !== "top" && y === 10) c = shade(c, 0.9);
    return grain(shade(c, LIGHT[face]), 0.035);
  });

  // -- arms: sleeves to the elbow and a cuff, then the hand --
  const arm = (face, x, y) => {
    if (face === "bottom") return skinPixel(face, 0.9);
    if (face === "top") return grain(shade(shirt, LIGHT[face]), 0.035);
    if (y < 4) return grain(shade(shirt, LIGHT[face]), 0.035);
    if (y === 4) return grain(shade(accent, LIGHT[face] * 0.95), 0.02);
    if (y >= 10 && face === "front") return skinPixel(face, 0.96);
    return skinPixel(face);
  };
  box(img, 40, 16, armWidth, 12, 4, arm);
  box(img, 32, 48, armWidth, 12, 4, arm);

  // -- legs: trousers or shorts, and shoes --
  const leg = (side) => (face, x, y, w) => {
    if (face === "top") return grain(shade(legs, LIGHT[face]));
    if (face === "bottom") return grain(shade(shoes, 0.6), 0.02);
    if (y >= 10) return grain(shade(y === 11 ? shade(shoes, 0.85) : shoes, LIGHT[face]), 0.02);
    if (outfit.legStyle === "shorts" && y >= 5) return y === 9 ? grain(shade(accent, LIGHT[face]), 0.02) : skinPixel(face);
    // A seam down the inner edge of the front.
    const inner = side === "right" ? w - 1 : 0;
    const c = face === "front" && x === inner ? shade(legs, 0.9) : legs;
    return grain(shade(c, LIGHT[face]), 0.035);
  };
  box(img, 0, 16, 4, 12, 4, leg("right"));
  box(img, 16, 48, 4, 12, 4, leg("left"));
  return img;
}

// ---- PNG -------------------------------------------------------------------------------------------------

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function png(img) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(img.width, 0);
  header.writeUInt32BE(img.height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const rows = Buffer.alloc((img.width * 4 + 1) * img.height);
  for (let y = 0; y < img.height; y++) {
    const at = y * (img.width * 4 + 1);
    rows[at] = 0;
    Buffer.from(img.data.buffer, y * img.width * 4, img.width * 4).copy(rows, at + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---- the preview sheet: each skin's texture, its head as the avatar draws it, and a front view ----------------

function blit(sheet, src, sx, sy, w, h, dx, dy, scale, { mirror = false, over = false } = {}) {
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const c = get(src, sx + (mirror ? w - 1 - x : x), sy + y);
      if (c[3] === 0 && over) continue;
      const shown = c[3] === 0 ? [46, 48, 64] : c;
      for (let j = 0; j < scale; j++) for (let i = 0; i < scale; i++) put(sheet, dx + x * scale + i, dy + y * scale + j, shown);
    }
  }
}

function preview(skins, file) {
  const cell = { w: 64 * 3 + 16 + 8 * 12 + 16 + 16 * 6 + 16, h: 32 * 6 + 16 };
  const sheet = { width: cell.w * 3, height: cell.h * 6, data: new Uint8Array(cell.w * 3 * cell.h * 6 * 4) };
  for (let i = 0; i < sheet.data.length; i += 4) sheet.data.set([30, 30, 46, 255], i);
  skins.forEach(({ img, model }, n) => {
    const ox = (n % 3) * cell.w + 8;
    const oy = Math.floor(n / 3) * cell.h + 8;
    blit(sheet, img, 0, 0, 64, 64, ox, oy, 3);
    const hx = ox + 64 * 3 + 16;
    blit(sheet, img, 8, 8, 8, 8, hx, oy, 12);
    blit(sheet, img, 40, 8, 8, 8, hx, oy, 12, { over: true });
    const arm = model === "slim" ? 3 : 4;
    const fx = hx + 8 * 12 + 16 + (4 - arm) * 6;
    const s = 6;
    blit(sheet, img, 8, 8, 8, 8, fx + arm * s, oy, s);
    blit(sheet, img, 40, 8, 8, 8, fx + arm * s, oy, s, { over: true });
    blit(sheet, img, 20, 20, 8, 12, fx + arm * s, oy + 8 * s, s);
    blit(sheet, img, 44, 20, arm, 12, fx, oy + 8 * s, s);
    blit(sheet, img, 36, 52, arm, 12, fx + (arm + 8) * s, oy + 8 * s, s);
    blit(sheet, img, 4, 20, 4, 12, fx + arm * s, oy + 20 * s, s);
    blit(sheet, img, 20, 52, 4, 12, fx + (arm + 4) * s, oy + 20 * s, s);
  });
  writeFileSync(file, png(sheet));
}

// ---- run ------------------------------------------------------------------------------------------------------

const skins = [];
for (const model of ["slim", "wide"]) {
  for (const ch of CHARACTERS) skins.push({ name: `${ch.name}-${model}`, model, img: paintSkin(ch, model) });
}
mkdirSync(OUT, { recursive: true });
for (const { name, img } of skins) writeFileSync(join(OUT, `${name}.png`), png(img));
const at = process.argv.indexOf("--preview");
if (at >= 0) preview(skins, process.argv[at + 1]);
