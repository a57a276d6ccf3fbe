// The arithmetic of the world map, kept apart from its view: which tiles a view shows, what the back end is
// asked for each, in which order, and how the wheel and the pinch zoom.

export interface MapView {
  // Screen pixels per block.
  scale: number;
  // The block shown in the middle of the map.
  centerX: number;
  centerZ: number;
}

export interface TileRange {
  minX: number;
  maxX: number;
  minZ: number;
  maxZ: number;
}

export interface MapSettings {
  instanceId: string;
  folderName: string;
  dimension: string;
  tileSize: number;
  water: boolean;
  shading: boolean;
  altitudeShading: boolean;
}

// What a map draws unless told otherwise.
export const MAP_DEFAULTS = {
  dimension: "minecraft:overworld",
  tileSize: 64,
  water: true,
  shading: true,
  altitudeShading: true,
} as const;

export const tileKey = (tx: number, tz: number): string => `${tx},${tz}`;

// The back end asks for namespaced dimension ids and refuses a bare "overworld".
export function dimensionId(dimension: string): string {
  return dimension.includes(":") ? dimension : `minecraft:${dimension}`;
}

// The request of tile (tx, tz): a square of `tileSize` blocks around the tile's middle.
export function tileRequest(settings: MapSettings, tx: number, tz: number) {
  const size = settings.tileSize;
  return {
    instanceId: settings.instanceId,
    folderName: settings.folderName,
    width: size,
    height: size,
    // The back end takes whole blocks; with an even tile size the middle is one already.
    centerX: Math.floor((tx + 0.5) * size),
    centerZ: Math.floor((tz + 0.5) * size),
    dimension: dimensionId(settings.dimension),
    water: settings.water,
    shading: settings.shading,
    altitudeShading: settings.altitudeShading,
  };
}

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

// The view on first display and after every change of what is drawn: the centre in the middle, about 512
// blocks across the shorter side.
export function resetView(width: number, height: number, centerX: number, centerZ: number, minScale: number, maxScale: number): MapView {
  const side = Math.min(width, height);
  return { scale: clamp(side > 0 ? side / 512 : 1, minScale, maxScale), centerX, centerZ };
}

// The tiles the view touches.
export function visibleTiles(view: MapView, width: number, height: number, tileSize: number): TileRange {
  const halfW = width / 2 / view.scale;
  const halfH = height / 2 / view.scale;
  return {
    minX: Math.floor((view.centerX - halfW) / tileSize),
    maxX: Math.floor((view.centerX + halfW) / tileSize),
    minZ: Math.floor((view.centerZ - halfH) / tileSize),
    maxZ: Math.floor((view.centerZ + halfH) / tileSize),
  };
}

// Tiles kept around the visible ones so that a short pan back shows them at once; farther ones are dropped.
export const KEEP_MARGIN = 3;

export function isKept(tx: number, tz: number, range: TileRange): boolean {
  return (
    tx >= range.minX - KEEP_MARGIN && tx <= range.maxX + KEEP_MARGIN && tz >= range.minZ - KEEP_MARGIN && tz <= range.maxZ + KEEP_MARGIN
  );
}

// The visible tiles not yet asked for, nearest to the middle of the view first.
export function tilesToLoad(
  view: MapView,
  range: TileRange,
  tileSize: number,
  skip: (tx: number, tz: number) => boolean,
): { tx: number; tz: number }[] {
  const out: { tx: number; tz: number; d: number }[] = [];
  const cx = view.centerX / tileSize - 0.5;
  const cz = view.centerZ / tileSize - 0.5;
  for (let tz = range.minZ; tz <= range.maxZ; tz++) {
    for (let tx = range.minX; tx <= range.maxX; tx++) {
      if (skip(tx, tz)) continue;
      out.push({ tx, tz, d: (tx - cx) ** 2 + (tz - cz) ** 2 });
    }
  }
  return out.sort((a, b) => a.d - b.d).map(({ tx, tz }) => ({ tx, tz }));
}

// The tile a map centred on (centerX, centerZ) asks for first, whatever its size: the first of `tilesToLoad`
// around the centre.
export function firstTile(centerX: number, centerZ: number, tileSize: number): { tx: number; tz: number } {
  const tx = Math.floor(centerX / tileSize);
  const tz = Math.floor(centerZ / tileSize);
  const around = { minX: tx - 1, maxX: tx + 1, minZ: tz - 1, maxZ: tz + 1 };
  return tilesToLoad({ scale: 1, centerX, centerZ }, around, tileSize, () => false)[0];
}

// The world block under a point of the map (pixels from its top-left corner).
export function blockAt(view: MapView, width: number, height: number, px: number, py: number): { x: number; z: number } {
  return { x: view.centerX + (px - width / 2) / view.scale, z: view.centerZ + (py - height / 2) / view.scale };
}

// The view at `scale` that keeps block (wx, wz) under the point (px, py).
export function zoomAround(
  width: number,
  height: number,
  scale: number,
  px: number,
  py: number,
  wx: number,
  wz: number,
): MapView {
  return { scale, centerX: wx - (px - width / 2) / scale, centerZ: wz - (py - height / 2) / scale };
}

// How much one wheel event zooms. Lines count 16 pixels and pages 120; a pinch on a touchpad arrives as a
// wheel event marked with Ctrl while the Ctrl key itself is up, and zooms faster. One event never zooms by
// more than five times either way.
export const DOM_DELTA_LINE = 1;
export const DOM_DELTA_PAGE = 2;

export function wheelFactor(deltaY: number, deltaMode: number, pinch: boolean): number {
  const pixels = deltaMode === DOM_DELTA_LINE ? deltaY * 16 : deltaMode === DOM_DELTA_PAGE ? deltaY * 120 : deltaY;
  return clamp(Math.exp((pinch ? -0.01 : -0.0016) * pixels), 0.2, 5);
}

// One frame of the smooth wheel zoom: a quarter of the way to the target, there once within 0.0005.
export function easeScale(scale: number, target: number): number {
  const next = scale + (target - scale) / 4;
  return Math.abs(target - next) < 0.0005 ? target : next;
}
