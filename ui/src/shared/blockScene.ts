import type { Palette, Rgb } from "./palette";

// The window's background scene: a landscape of blocks seen from above a river valley. The landscape is a
// function of the block position, so the camera can travel forward for ever.
//
// It is drawn on the page's own thread into a plain picture, one ray across the ground per column of pixels,
// front to back, each column filled upwards as the blocks it crosses rise into view (the way old flight games
// drew terrain). A WebGL context would cost the web view far more: with a software GL it holds about 14 MiB
// of its own and keeps every triangle of a frame, and a composited canvas below the page makes the web view
// give every part of the page drawn over it a layer of its own.

export const FIELD_OF_VIEW = Math.PI / 3; // 60 degrees, vertical
export const VIEW_DISTANCE = 120; // blocks
export const CAMERA_HEIGHT = 20;
export const CAMERA_PITCH = -0.24; // radians, looking a little down
// The picture has one pixel for every two CSS pixels each way: the background is soft anyway, and a quarter of
// the pixels is a quarter of the work. A frame of the moving camera has one for every four: the blocks stay
// blocks, the eye follows the motion rather than the edges, and the fine picture is back once it stands.
export const PIXEL_SCALE = 0.5;
export const MOVING_PIXEL_SCALE = 0.25;
const SEA_LEVEL = 4;

export interface SceneView {
  travel: number; // blocks flown forward since the start
  yaw: number; // radians, towards +x
  pitch: number; // radians, added to the resting pitch
}

export interface BlockScene {
  resize(width: number, height: number): void; // in CSS pixels
  // `coarse`: at MOVING_PIXEL_SCALE rather than PIXEL_SCALE.
  draw(view: SceneView, palette: Palette, coarse?: boolean): void;
  dispose(): void;
}

// --- the landscape ---------------------------------------------------------------------------------------------

function hash(x: number, z: number): number {
  let h = Math.imul(x | 0, 0x27d4eb2d) ^ Math.imul(z | 0, 0x165667b1);
  h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

function smooth(t: number): number {
  return t * t * (3 - 2 * t);
}

function valueNoise(x: number, z: number): number {
  const x0 = Math.floor(x);
  const z0 = Math.floor(z);
  const fx = smooth(x - x0);
  const fz = smooth(z - z0);
  const a = hash(x0, z0) + (hash(x0 + 1, z0) - hash(x0, z0)) * fx;
  const b = hash(x0, z0 + 1) + (hash(x0 + 1, z0 + 1) - hash(x0, z0 + 1)) * fx;
  return a + (b - a) * fz;
}

// The height of the column at block (x, z): hills on both sides of a valley that winds along the camera's path.
export function terrainHeight(x: number, z: number): number {
  const n = 0.6 * valueNoise(x / 26, z / 26) + 0.3 * valueNoise(x / 11 + 17, z / 11) + 0.1 * valueNoise(x / 4, z / 4 + 5);
  const river = x - 4 * Math.sin(z / 40);
  const valley = 0.3 + 0.7 * smooth(Math.min(1, Math.abs(river) / 24));
  return Math.floor(2 + 30 * n * n * valley + 4 * n);
}

// The colour slots of the landscape, filled from the palette.
export enum Material {
  Water,
  Shore,
  Grass,
  Flower,
  Stone,
  Snow,
}

export function materialAt(x: number, z: number, height: number): Material {
  if (height <= SEA_LEVEL) return Material.Water;
  if (height === SEA_LEVEL + 1) return Material.Shore;
  if (height >= 20) return Material.Snow;
  if (height >= 15) return Material.Stone;
  return hash(x + 911, z) < 0.04 ? Material.Flower : Material.Grass;
}

function luminance([r, g, b]: Rgb): number {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Each material's colour, softened towards the sky so that the landscape stays behind the interface.
export function materialColours(p: Palette): Rgb[] {
  const snow = luminance(p.text) > luminance(p.base) ? p.text : p.mantle;
  const slots: Rgb[] = [p.blue, p.lavender, p.green, p.mauve, p.overlay, snow];
  return slots.map((c) => c.map((v, i) => Math.round(v * 0.65 + p.base[i] * 0.35)) as unknown as Rgb);
}

// The height of the top the scene shows at block (x, z): water lies flat at sea level.
function shownHeight(ground: number, material: Material): number {
  return material === Material.Water ? SEA_LEVEL : ground;
}

// The landscape around the camera's path, worked out once per row as rows come into view: a ring of rows, each
// as wide as a ray can reach sideways before the view ends.
export class Landscape {
  private readonly rows = 1 << Math.ceil(Math.log2(VIEW_DISTANCE + 4));
  private readonly half = VIEW_DISTANCE + 3;
  private readonly width = 2 * this.half + 1;
  private readonly heights = new Int16Array(this.rows * this.width);
  private readonly materials = new Uint8Array(this.rows * this.width);
  private readonly rowOf = new Int32Array(this.rows).fill(-0x7fffffff);

  constructor(
    private readonly ground: (x: number, z: number) => number = terrainHeight,
    private readonly materialOf: (x: number, z: number, height: number) => Material = materialAt,
  ) {}

  // Index of block (x, z) in `height` and `material`; x within VIEW_DISTANCE + 3 of the path.
  at(x: number, z: number): number {
    const slot = z & (this.rows - 1);
    const start = slot * this.width;
    if (this.rowOf[slot] !== z) {
      for (let i = 0; i < this.width; i++) {
        const bx = i - this.half;
        const ground = this.ground(bx, z);
        const material = this.materialOf(bx, z, ground);
        this.heights[start + i] = shownHeight(ground, material);
        this.materials[start + i] = material;
      }
      this.rowOf[slot] = z;
    }
    return start + Math.max(-this.half, Math.min(this.half, x)) + this.half;
  }

  height(i: number): number {
    return this.heights[i];
  }

  material(i: number): Material {
    return this.materials[i];
  }
}

export interface SceneColours {
  materials: Float32Array; // red, green and blue of each material, 0-255
  sky: Float32Array;
}

export function sceneColours(p: Palette): SceneColours {
  return { materials: new Float32Array(materialColours(p).flat()), sky: new Float32Array(p.base) };
}

// A brightness of its own for each block, from its place.
function blockShade(x: number, z: number): number {
  return 0.95 + 0.1 * hash(x - 77, z);
}

// How far a coordinate lies from the nearest whole number.
function fromEdge(v: number): number {
  const f = v - Math.floor(v);
  return f < 0.5 ? f : 1 - f;
}

function smoothstep(a: number, b: number, x: number): number {
  return smooth(Math.min(1, Math.max(0, (x - a) / (b - a))));
}

// How much a block edge darkens a pixel that lies `distance` from the nearest edge, with a pixel covering
// `footprint` of a block across it, seen from `away` blocks; edges fade out into the distance.
function edgeOf(distance: number, footprint: number, away: number): number {
  const pixels = distance / Math.max(footprint, 1e-4);
  if (pixels >= EDGE_WIDTH || away >= EDGE_FADE_TO) return 0;
  return (1 - smoothstep(0, EDGE_WIDTH, pixels)) * (1 - smoothstep(EDGE_FADE_FROM, EDGE_FADE_TO, away));
}

const EDGE_WIDTH = 1.2; // pixels
const EDGE_FADE_FROM = 15; // blocks away
const EDGE_FADE_TO = 60;
const FOG_FROM = VIEW_DISTANCE * 0.35;
const TOP_LIGHT = 1;
const SIDE_LIGHT = 0.78; // a side facing x
const FRONT_LIGHT = 0.66; // a side facing the camera
const EDGE_DARKENING = 0.16;

// Draws the landscape seen from a camera `view.travel` blocks along its path into `pixels` (width by height,
// RGBA bytes read as one little-endian number each, as ImageData holds them). The camera stands at x 0.5,
// CAMERA_HEIGHT up, and looks along +z turned by the view's yaw (towards +x, which is on the left) and pitch.
// Answers the first row that shows any land: every row above it is the sky's plain colour.
export function renderScene(
  pixels: Uint32Array,
  width: number,
  height: number,
  view: SceneView,
  colours: SceneColours,
  land: Landscape,
): number {
  const tanV = Math.tan(FIELD_OF_VIEW / 2);
  const tanH = tanV * (width / height);
  const focal = height / 2 / tanV; // pixels per unit of height at depth 1
  const horizon = height / 2 + focal * Math.tan(CAMERA_PITCH + view.pitch);
  const fx = Math.sin(view.yaw);
  const fz = Math.cos(view.yaw);
  const rx = -Math.cos(view.yaw);
  const rz = Math.sin(view.yaw);
  const px = 0.5;
  const pz = view.travel;
  const camY = CAMERA_HEIGHT;
  const base = Math.floor(view.travel);
  const { materials: mat, sky } = colours;
  const skyR = sky[0];
  const skyG = sky[1];
  const skyB = sky[2];
  const skyPixel = pack(skyR, skyG, skyB);
  const stepU = (2 * tanH) / width; // the change of the ray's sideways part from one column to the next
  const dDx = stepU * rx;
  const dDz = stepU * rz;
  let landFrom = height;

  for (let col = 0; col < width; col++) {
    const u = ((col + 0.5) / width) * 2 - 1;
    const dx = fx + u * tanH * rx;
    const dz = fz + u * tanH * rz;
    const reach = Math.hypot(dx, dz); // blocks along the ground per unit of depth
    let cellX = Math.floor(px);
    let cellZ = Math.floor(pz);
    const stepX = dx > 0 ? 1 : -1;
    const stepZ = dz > 0 ? 1 : -1;
    const deltaX = dx !== 0 ? Math.abs(1 / dx) : Infinity;
    const deltaZ = dz !== 0 ? Math.abs(1 / dz) : Infinity;
    let nextX = dx !== 0 ? (dx > 0 ? cellX + 1 - px : px - cellX) * deltaX : Infinity;
    let nextZ = dz !== 0 ? (dz > 0 ? cellZ + 1 - pz : pz - cellZ) * deltaZ : Infinity;
    let near = 0; // depth at which the ray enters the current block
    let acrossX = false; // whether it entered through a side facing x
    let free = height; // the pixels of this column below this row are drawn
    const limit = VIEW_DISTANCE / reach;

    while (free > 0 && near < limit) {
      const far = Math.min(nextX, nextZ);
      if (cellZ - base > VIEW_DISTANCE) break;
      const i = land.at(cellX, cellZ);
      const shown = land.height(i);
      const slot = land.material(i);
      const top = shown + 1;
      const water = slot === Material.Water;
      // The rows where its side (the one the ray came in through) and its top begin; most blocks crossed are
      // hidden behind nearer ones and cost no more than this.
      const sideFrom = near > 0 ? Math.max(0, Math.ceil(horizon - (focal * (top - camY)) / near - 0.5)) : free;
      const topFrom = top < camY ? Math.max(0, Math.ceil(horizon + (focal * (camY - top)) / Math.min(far, limit) - 0.5)) : free;
      if (sideFrom < free || topFrom < free) {
        const shade = water ? 1 : blockShade(cellX, cellZ);
        const r0 = mat[slot * 3] * shade;
        const g0 = mat[slot * 3 + 1] * shade;
        const b0 = mat[slot * 3 + 2] * shade;

        // The side, from its top edge down to what is already drawn.
        const from = sideFrom;
        if (from < free) {
          const light = acrossX ? SIDE_LIGHT : FRONT_LIGHT;
          const away = near * reach;
          const fog = smoothstep(FOG_FROM, VIEW_DISTANCE, away);
          // Where along the side the ray met it, and how much of the side one column of pixels covers.
          const along = acrossX ? pz + dz * near : px + dx * near;
          const facing = Math.abs(acrossX ? dx : dz) / reach;
          const acrossFootprint = (near * stepU) / Math.max(0.2, facing);
          const edges = !water && away < EDGE_FADE_TO;
          const alongEdge = edges ? edgeOf(fromEdge(along), acrossFootprint, away) : 0;
          const perRow = near / focal;
          for (let row = from; row < free; row++) {
            let k = light;
            if (edges) {
              const y = camY + (horizon - row - 0.5) * perRow;
              const edge = Math.max(alongEdge, edgeOf(fromEdge(y), perRow, away));
              k *= 1 - EDGE_DARKENING * edge;
            }
            pixels[row * width + col] = pack(
              r0 * k + (skyR - r0 * k) * fog,
              g0 * k + (skyG - g0 * k) * fog,
              b0 * k + (skyB - b0 * k) * fog,
            );
          }
          free = from;
        }

        // The top, seen while it lies below the camera: from where the ray leaves the block to what is drawn.
        const drop = camY - top;
        for (let row = topFrom; row < free; row++) {
          const below = row + 0.5 - horizon;
          if (below <= 0) continue;
          const depth = (focal * drop) / below;
          const away = depth * reach;
          const fog = smoothstep(FOG_FROM, VIEW_DISTANCE, away);
          let k = TOP_LIGHT;
          if (!water && away < EDGE_FADE_TO) {
            const wx = px + dx * depth;
            const wz = pz + dz * depth;
            const perRow = (depth * depth) / (focal * drop); // how much depth one row of pixels spans
            const edge = Math.max(
              edgeOf(fromEdge(wx), Math.abs(dDx) * depth + Math.abs(dx) * perRow, away),
              edgeOf(fromEdge(wz), Math.abs(dDz) * depth + Math.abs(dz) * perRow, away),
            );
            k *= 1 - EDGE_DARKENING * edge;
          }
          pixels[row * width + col] = pack(
            r0 * k + (skyR - r0 * k) * fog,
            g0 * k + (skyG - g0 * k) * fog,
            b0 * k + (skyB - b0 * k) * fog,
          );
        }
        if (topFrom < free) free = topFrom;
      }

      near = far;
      if (nextX < nextZ) {
        cellX += stepX;
        nextX += deltaX;
        acrossX = true;
      } else {
        cellZ += stepZ;
        nextZ += deltaZ;
        acrossX = false;
      }
    }
    for (let row = 0; row < free; row++) pixels[row * width + col] = skyPixel;
    if (free < landFrom) landFrom = free;
  }
  return landFrom;
}

// One opaque pixel as ImageData's bytes hold it, read as a little-endian number.
function pack(r: number, g: number, b: number): number {
  return (0xff000000 | (byte(b) << 16) | (byte(g) << 8) | byte(r)) >>> 0;
}

function byte(v: number): number {
  return v >= 255 ? 255 : v <= 0 ? 0 : v | 0;
}


// Null where the canvas gives no 2D context; the caller shows its plain background then.
export function createBlockScene(canvas: HTMLCanvasElement): BlockScene | null {
  // Asking to read the canvas back keeps it in memory rather than on the GPU, so it is drawn with the page:
  // a canvas on the GPU is a layer of its own, and the web view would give every part of the page drawn over
  // it a layer too.
  const context = canvas.getContext("2d", { alpha: false, willReadFrequently: true });
  if (!context) return null;
  const land = new Landscape();
  // The fine picture and the coarse one, each made the first time it is drawn at the current size. The canvas
  // takes the size of the picture it shows and the page stretches it over the window.
  const pictures: (ImageData | null)[] = [null, null];
  const scales = [PIXEL_SCALE, MOVING_PIXEL_SCALE];
  let size: [number, number] | null = null;
  let shown: ImageData | null = null;
  let pixels = new Uint32Array(0); // the shown picture's, one number a pixel
  let colouredBy: Palette | undefined;
  let colours: SceneColours | undefined;
  // The first row of land the canvas shows; the rows above it hold the sky. A frame puts only the rows from the
  // higher of its own and the last one's first row down: the web view then repaints only that part of the page
  // over the canvas, and a frame costs the window less.
  let landShown = 0;

  function picture(coarse: boolean): ImageData | null {
    if (!size) return null;
    const k = coarse ? 1 : 0;
    const width = Math.max(1, Math.round(size[0] * scales[k]));
    const height = Math.max(1, Math.round(size[1] * scales[k]));
    let image = pictures[k];
    if (!image || image.width !== width || image.height !== height) image = pictures[k] = context!.createImageData(width, height);
    if (image !== shown) {
      canvas.width = width;
      canvas.height = height;
      shown = image;
      pixels = new Uint32Array(image.data.buffer);
      landShown = 0; // a resized canvas is blank
    }
    return image;
  }

  return {
    resize(w, h) {
      if (size && size[0] === w && size[1] === h) return;
      size = [w, h];
      pictures.fill(null);
      shown = null;
    },
    draw(view, palette, coarse = false) {
      const image = picture(coarse);
      if (!image) return;
      if (palette !== colouredBy || !colours) {
        colours = sceneColours(palette);
        colouredBy = palette;
        landShown = 0; // a new sky colour
      }
      const landFrom = renderScene(pixels, image.width, image.height, view, colours, land);
      const from = Math.min(landFrom, landShown);
      context.putImageData(image, 0, 0, 0, from, image.width, image.height - from);
      landShown = landFrom;
    },
    dispose() {
      pictures.fill(null);
      shown = null;
      pixels = new Uint32Array(0);
      size = null;
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}
