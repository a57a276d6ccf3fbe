// Generates the block colour tables that the world map carries.
//
//   cd lib/worldmap/tools && npm ci && npm run generate
//
// Inputs are the npm packages minecraft-data (block lists with their
// properties, biome lists, biome tints) and minecraft-assets (block states,
// models and textures of each game version). A block's map colour is the
// alpha-weighted average of the texture on its top face; biome tints come from
// the data package, or from the game's colour maps where it has none.
//
// Output (committed; the build embeds it): colors-<start>.json for each range
// of data versions, colors.csv and biome_colors.csv for worlds from before the
// block renumbering, and block_classes.json.

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { PNG } from 'pngjs';

const require = createRequire(import.meta.url);
const dataRoot = path.join(path.dirname(require.resolve('minecraft-data/package.json')), 'minecraft-data', 'data');
const assetsRoot = path.join(path.dirname(require.resolve('minecraft-assets/package.json')), 'minecraft-assets', 'data');
const outDir = path.resolve(process.argv[2] ?? '../tables');

// Each table serves the data versions from its start up to the next table's
// start; biomes are keyed by id before 2834 and by name from then on. A table
// is filled from the newest game release inside its range that the data
// package carries (found by data version, not written down here), so the
// blocks of every release it serves are known. A range the packages carry no
// release of is derived from the newest release before it, the nearest one.
const TABLE_STARTS = [1451, 1901, 2200, 2504, 2681, 2834, 3080, 3207, 3940, 4536, 4764, 4883, 4998];
const NAMED_BIOMES_FROM = 2834;
const DRY_FOLIAGE_FROM = 3940;

const TINT_FLAGS = { grass: 2, foliage: 4, water: 8, dry_foliage: 128 };
const GRASS = ['grass_block', 'grass', 'short_grass', 'tall_grass', 'fern', 'large_fern', 'sugar_cane',
  'potted_fern', 'bush'];
const FOLIAGE = ['oak_leaves', 'jungle_leaves', 'acacia_leaves', 'dark_oak_leaves', 'mangrove_leaves', 'vine'];
const WATER = ['water', 'bubble_column'];
const DRY_FOLIAGE = ['leaf_litter'];
// Leaves and pads the game paints with a fixed colour instead of the biome's.
const FIXED_TINT = { birch_leaves: 0x80a755, spruce_leaves: 0x619961, lily_pad: 0x208030 };
// Liquids and a few blocks whose model carries no texture of its own.
const TEXTURE_OVERRIDE = { water: 'water_still', lava: 'lava_still', bubble_column: 'water_still' };

const dataPaths = JSON.parse(fs.readFileSync(path.join(dataRoot, 'dataPaths.json'), 'utf8')).pc;
const protocolVersions = JSON.parse(fs.readFileSync(path.join(dataRoot, 'pc', 'common', 'protocolVersions.json'), 'utf8'));
function dataFile(version, kind) {
  const dir = dataPaths[version]?.[kind];
  if (!dir) throw new Error(`minecraft-data has no ${kind} for ${version}`);
  return JSON.parse(fs.readFileSync(path.join(dataRoot, dir, `${kind}.json`), 'utf8'));
}
function versionKey(v) {
  return v.split('.').map((n) => n.padStart(4, '0')).join('.');
}
const assetVersions = fs.readdirSync(assetsRoot).filter((d) => /^\d/.test(d)).sort((a, b) => (versionKey(a) < versionKey(b) ? -1 : 1));
// The newest asset set not newer than the version (or the oldest one after it).
function assetVersion(version) {
  const older = assetVersions.filter((v) => versionKey(v) <= versionKey(version));
  return older.length ? older[older.length - 1] : assetVersions[0];
}
// Asset sets to look a block up in: the version's own, then the older ones,
// nearest first (some sets of the package carry an older version's block-state
// list), then the newer ones (a block that came after the version's asset set
// looks as it did when it came).
function assetFallbacks(version) {
  const own = assetVersion(version);
  const i = assetVersions.indexOf(own);
  return [own, ...assetVersions.slice(0, i).reverse(), ...assetVersions.slice(i + 1)];
}

// Releases the data package carries blocks and biomes of, with their data versions, oldest first.
const releases = protocolVersions
  .filter((v) => v.releaseType !== 'snapshot' && /^\d+\.\d+(\.\d+)?$/.test(v.minecraftVersion) && v.dataVersion &&
    dataPaths[v.minecraftVersion]?.blocks &&
    dataPaths[v.minecraftVersion]?.biomes)
  .map((v) => ({ version: v.minecraftVersion, dataVersion: v.dataVersion }))
  .sort((a, b) => a.dataVersion - b.dataVersion);

// The release that fills the table for data versions [start, end).
function tableSource(start, end) {
  const inside = releases.filter((r) => r.dataVersion >= start && r.dataVersion < end);
  if (inside.length) return { ...inside[inside.length - 1], derived: false };
  const before = releases.filter((r) => r.dataVersion < start);
  if (!before.length) throw new Error(`no release of the data package at or before data version ${start}`);
  return { ...before[before.length - 1], derived: true };
}
const TABLES = TABLE_STARTS.map((start, i) => ({
  start,
  end: TABLE_STARTS[i + 1] ?? Infinity,
  numeric: start < NAMED_BIOMES_FROM,
  ...tableSource(start, TABLE_STARTS[i + 1] ?? Infinity),
}));

const pngCache = new Map();
function readPng(file) {
  if (!pngCache.has(file)) pngCache.set(file, fs.existsSync(file) ? PNG.sync.read(fs.readFileSync(file)) : null);
  return pngCache.get(file);
}

// Alpha-weighted average of the first frame (animated textures stack frames downwards).
function averageColor(png) {
  let r = 0, g = 0, b = 0, a = 0;
  const size = Math.min(png.width, png.height);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < png.width; x++) {
      const i = (y * png.width + x) * 4;
      const w = png.data[i + 3];
      r += png.data[i] * w; g += png.data[i + 1] * w; b += png.data[i + 2] * w; a += w;
    }
  }
  if (a === 0) return null;
  return (Math.round(r / a) << 16) | (Math.round(g / a) << 8) | Math.round(b / a);
}

function hex(c) {
  return c.toString(16).padStart(6, '0');
}

function multiply(color, tint) {
  const ch = (c, s) => (((c >> s) & 255) * ((tint >> s) & 255)) >> 8;
  return (ch(color, 16) << 16) | (ch(color, 8) << 8) | ch(color, 0);
}

class Assets {
  // `version`: the name of one asset set of the package.
  constructor(version) {
    this.version = version;
    const dir = path.join(assetsRoot, this.version);
    this.dir = dir;
    this.models = JSON.parse(fs.readFileSync(path.join(dir, 'blocks_models.json'), 'utf8'));
    this.states = JSON.parse(fs.readFileSync(path.join(dir, 'blocks_states.json'), 'utf8'));
  }

  model(name) {
    return this.models[name.replace(/^minecraft:/, '').replace(/^blocks?\//, '')];
  }

  // The model's texture variables with its parents' filled in.
  textures(modelName, depth = 0) {
    const m = this.model(modelName);
    if (!m || depth > 20) return {};
    const own = m.textures ?? {};
    const inherited = m.parent ? this.textures(m.parent, depth + 1) : {};
    return { ...inherited, ...own };
  }

  // The texture shown from above: the model's "up" face where it has one.
  topTexture(modelName) {
    const tex = this.textures(modelName);
    // Newer models may write a texture as {sprite: name}.
    const text = (v) => (v && typeof v === 'object' ? v.sprite : v);
    // A face may name a texture variable with or without the "#" (the heavy core's model writes "all").
    const resolve = (v, n = 0) => {
      v = text(v);
      if (!v || n >= 10) return v;
      if (v.startsWith('#')) return resolve(tex[v.slice(1)], n + 1);
      if (!v.includes('/') && !v.includes(':') && tex[v] !== undefined) return resolve(tex[v], n + 1);
      return v;
    };
    let m = this.model(modelName), depth = 0;
    while (m && depth++ < 20) {
      for (const el of m.elements ?? []) {
        const up = el.faces?.up?.texture;
        if (up) return resolve(up);
      }
      m = m.parent ? this.model(m.parent) : null;
    }
    for (const key of ['top', 'up', 'end', 'all', 'texture', 'cross', 'plant', 'crop', 'side', 'particle']) {
      const v = resolve(tex[key]);
      if (v && !v.startsWith('#')) return v;
    }
    const any = Object.values(tex).map((v) => resolve(v)).find((v) => v && !v.startsWith('#'));
    return any;
  }

  textureColor(textureName) {
    if (!textureName) return null;
    const base = textureName.replace(/^minecraft:/, '').replace(/^blocks?\//, '');
    const png = readPng(path.join(this.dir, 'blocks', `${base}.png`));
    return png ? averageColor(png) : null;
  }

  modelColor(modelName) {
    return this.textureColor(this.topTexture(modelName));
  }

  // Colour of every variant key of the block's state file, or null without one.
  variantColors(block) {
    const bs = this.states[block];
    if (!bs) return null;
    const out = [];
    if (bs.variants) {
      for (const [key, v] of Object.entries(bs.variants)) {
        const first = Array.isArray(v) ? v[0] : v;
        out.push({ when: parseVariantKey(key), color: this.modelColor(first.model) });
      }
    } else if (bs.multipart) {
      const first = bs.multipart[0]?.apply;
      const m = Array.isArray(first) ? first[0] : first;
      if (m) out.push({ when: {}, color: this.modelColor(m.model) });
    }
    return out;
  }
}

function parseVariantKey(key) {
  const when = {};
  if (!key) return when;
  for (const part of key.split(',')) {
    const [k, v] = part.split('=');
    when[k] = v;
  }
  return when;
}

function stateValues(s) {
  if (s.values) return s.values.map(String);
  if (s.type === 'bool') return ['true', 'false'];
  if (s.type === 'int') return Array.from({ length: s.num_values }, (_, i) => String(i));
  return [];
}

function allStates(block) {
  let states = [{}];
  for (const s of block.states ?? []) {
    const next = [];
    for (const st of states) for (const v of stateValues(s)) next.push({ ...st, [s.name]: v });
    states = next;
  }
  return states;
}

function tintFlag(name) {
  if (GRASS.includes(name)) return TINT_FLAGS.grass;
  if (FOLIAGE.includes(name)) return TINT_FLAGS.foliage;
  if (WATER.includes(name)) return TINT_FLAGS.water;
  if (DRY_FOLIAGE.includes(name)) return TINT_FLAGS.dry_foliage;
  return 0;
}

function colorValue(color, flag) {
  return flag ? { color: hex(color), properties: flag } : hex(color);
}

function base64Bits(bits) {
  const bytes = Buffer.alloc(Math.floor(Math.max(...bits) / 8) + 1);
  for (const b of bits) bytes[b >> 3] |= 1 << (b & 7);
  return bytes.toString('base64');
}

const assetSets = new Map();
function assetSet(version) {
  if (!assetSets.has(version)) assetSets.set(version, new Assets(version));
  return assetSets.get(version);
}

function colorTable(table) {
  const blocks = dataFile(table.version, 'blocks');
  const sets = assetFallbacks(table.version).map(assetSet);
  const assets = sets[0];
  const colors = {};
  const stateDependent = [];
  const stateBits = {};
  let missing = 0;
  const borrowed = [];
  const borrowedFrom = [];
  for (const block of blocks) {
    const name = block.name;
    const flag = tintFlag(name);
    const fixed = FIXED_TINT[name];
    const finish = (c) => (fixed ? multiply(c, fixed) : c);
    if (TEXTURE_OVERRIDE[name]) {
      const c = sets.map((a) => a.textureColor(TEXTURE_OVERRIDE[name])).find((v) => v !== null) ?? null;
      if (c !== null) colors[`minecraft:${name}`] = colorValue(finish(c), flag);
      continue;
    }
    // A block the version's asset set does not draw is coloured from the nearest set that does.
    let variants = null;
    for (const a of sets) {
      const v = a.variantColors(name);
      if (v && v.some((e) => e.color !== null)) {
        variants = v;
        if (a !== assets) borrowed.push(name);
        if (a !== assets && !borrowedFrom.includes(a.version)) borrowedFrom.push(a.version);
        break;
      }
    }
    if (!variants) {
      missing++;
      continue;
    }
    const known = variants.filter((v) => v.color !== null);
    const distinct = new Set(known.map((v) => v.color));
    const states = allStates(block);
    // Blocks that look different by state (crops by age and the like) keep one
    // colour per full state, when the block has few enough states to list.
    if (distinct.size > 1 && states.length <= 64 && (block.states ?? []).length > 0) {
      const defState = states[(block.defaultState ?? block.minStateId) - block.minStateId] ?? states[0];
      const defMatch = known.find((v) => Object.entries(v.when).every(([k, val]) => defState[k] === val));
      const def = (defMatch ?? known[0]).color;
      const entries = [];
      for (const st of states) {
        const match = known.find((v) => Object.entries(v.when).every(([k, val]) => st[k] === val));
        if (match) entries.push({ st, color: match.color });
      }
      for (const s of block.states) {
        stateBits[s.name] ??= new Set();
        for (const v of stateValues(s)) stateBits[s.name].add(v);
      }
      stateDependent.push({ name, entries, def: finish(def), flag, finish });
      continue;
    }
    colors[`minecraft:${name}`] = colorValue(finish(known[0].color), flag);
  }

  // Bit numbers in a fixed order: properties by name, values by name.
  const states = {};
  let next = 0;
  for (const prop of Object.keys(stateBits).sort()) {
    states[prop] = {};
    for (const v of [...stateBits[prop]].sort()) states[prop][v] = next++;
  }
  for (const sd of stateDependent) {
    const map = {};
    for (const { st, color } of sd.entries) {
      const bits = Object.entries(st).map(([k, v]) => states[k][v]).sort((a, b) => a - b);
      map[base64Bits(bits)] = colorValue(sd.finish(color), sd.flag);
    }
    colors[`minecraft:${sd.name}`] = { states: map, default: colorValue(sd.def, sd.flag) };
  }
  const sorted = Object.fromEntries(Object.entries(colors).sort(([a], [b]) => (a < b ? -1 : 1)));
  return { states, colors: sorted, tints: biomeTints(table, assets), missing, borrowed, borrowedFrom, assets: assets.version };
}

// Per-biome tints: the data package's table where it has one, the game's colour maps otherwise.
function biomeTints(table, assets) {
  const biomes = dataFile(table.version, 'biomes');
  const withDry = table.start >= DRY_FOLIAGE_FROM;
  let tints = null;
  try { tints = dataFile(table.version, 'tints'); } catch { tints = null; }
  const lookup = (kind, biome) => {
    const t = tints?.[kind];
    if (!t) return null;
    // Some tables write colours as signed ARGB, and a few rows as 0 (unknown).
    const rgb = (c) => (c === undefined || c === null || (c & 0xffffff) === 0 ? null : c & 0xffffff);
    for (const e of t.data) if (e.keys.includes(biome)) return rgb(e.color);
    return rgb(t.default);
  };
  const colormap = (file, temperature, downfall) => {
    const png = readPng(path.join(assets.dir, 'colormap', file));
    if (!png) return null;
    const t = Math.min(Math.max(temperature, 0), 1);
    const d = Math.min(Math.max(downfall, 0), 1) * t;
    const x = Math.floor((1 - t) * 255), y = Math.floor((1 - d) * 255);
    const i = (y * png.width + x) * 4;
    return (png.data[i] << 16) | (png.data[i + 1] << 8) | png.data[i + 2];
  };
  const out = {};
  for (const b of biomes) {
    const downfall = b.rainfall ?? (b.has_precipitation === false ? 0 : 0.5);
    const grass = lookup('grass', b.name) ?? colormap('grass.png', b.temperature, downfall) ?? 0x91bd59;
    const foliage = lookup('foliage', b.name) ?? colormap('foliage.png', b.temperature, downfall) ?? 0x77ab2f;
    const water = lookup('water', b.name) ?? 0x3f76e4;
    const row = [hex(grass), hex(foliage), hex(water)];
    if (withDry) row.push(hex(colormap('dry_foliage.png', b.temperature, downfall) ?? 0));
    const key = table.numeric ? String(b.id) : `minecraft:${b.name}`;
    if (table.numeric && b.id >= 256) continue;
    out[key] = row;
  }
  return out;
}

// Pre-renumbering worlds: every (id, metadata) of the game's own mapping,
// coloured like the block it became.
function legacyTables(first) {
  const legacy = JSON.parse(fs.readFileSync(path.join(dataRoot, 'pc', 'common', 'legacy.json'), 'utf8')).blocks;
  const lines = [];
  for (const [key, target] of Object.entries(legacy)) {
    const [id, meta] = key.split(':').map(Number);
    if (id > 255) continue;
    const name = target.replace(/\[.*$/, '');
    const entry = first.colors[name];
    let color = 0;
    if (typeof entry === 'string') color = parseInt(entry, 16);
    else if (entry?.color) color = parseInt(entry.color, 16);
    else if (entry?.default) color = parseInt(typeof entry.default === 'string' ? entry.default : entry.default.color, 16);
    lines.push([id, meta, color]);
  }
  lines.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const colorsCsv = lines.map(([id, meta, c]) => `${id};${meta};${hex(c)}`).join('\n') + '\n';

  const biomes = dataFile('1.12', 'biomes');
  const assets = assetSet(assetVersion('1.12'));
  const rows = [];
  const nameOf = { swampland: 'swamp', mutated_swampland: 'swamp', mesa: 'badlands', roofed_forest: 'dark_forest' };
  const tints = dataFile('1.16.4', 'tints');
  const lookup = (kind, name) => {
    for (const e of tints[kind].data) if (e.keys.includes(nameOf[name] ?? name)) return e.color & 0xffffff;
    return null;
  };
  for (const b of biomes) {
    const cm = (file) => {
      const png = readPng(path.join(assets.dir, 'colormap', file));
      const t = Math.min(Math.max(b.temperature, 0), 1), d = Math.min(Math.max(b.rainfall ?? 0.5, 0), 1) * t;
      const i = (Math.floor((1 - d) * 255) * png.width + Math.floor((1 - t) * 255)) * 4;
      return (png.data[i] << 16) | (png.data[i + 1] << 8) | png.data[i + 2];
    };
    const grass = lookup('grass', b.name) ?? cm('grass.png');
    const foliage = lookup('foliage', b.name) ?? cm('foliage.png');
    const water = lookup('water', b.name) ?? 0x3f76e4;
    rows.push(`${b.id};${hex(grass)};${hex(foliage)};${hex(water)}`);
  }
  return { colorsCsv, biomesCsv: rows.join('\n') + '\n' };
}

fs.mkdirSync(outDir, { recursive: true });
let first = null;
const notes = [];
for (const table of TABLES) {
  const t = colorTable(table);
  first ??= t;
  fs.writeFileSync(path.join(outDir, `colors-${table.start}.json`),
    JSON.stringify({ states: t.states, colors: t.colors, tints: t.tints }) + '\n');
  const source = table.derived ? `; no release of the range in the packages, derived from ${table.version}` : '';
  notes.push(`${table.start}: data ${table.version} (${table.dataVersion}${source}), assets ${t.assets}, ` +
    `${Object.keys(t.colors).length} blocks, ${Object.keys(t.tints).length} biomes, ${t.missing} blocks without a texture` +
    (t.borrowed.length ? `, ${t.borrowed.length} blocks from assets ${t.borrowedFrom.join(', ')}` : ''));
}
const legacy = legacyTables(first);
fs.writeFileSync(path.join(outDir, 'colors.csv'), legacy.colorsCsv);
fs.writeFileSync(path.join(outDir, 'biome_colors.csv'), legacy.biomesCsv);
fs.writeFileSync(path.join(outDir, 'block_classes.json'), JSON.stringify({
  transparent: ['minecraft:cave_air', 'minecraft:void_air', 'minecraft:air', 'minecraft:barrier', 'minecraft:light',
    'minecraft:structure_void'],
  water: ['minecraft:water', 'minecraft:bubble_column'],
}, null, 2) + '\n');
console.log(notes.join('\n'));
