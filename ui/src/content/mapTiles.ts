// The requests of map tiles. A click on a save starts the request of its map's first tile at once, so that the
// back end opens the world and draws the tile while the page lays the map out; the map takes that answer when
// it asks for the tile.

import { type AnswerOf, call } from "../commands";
import {
  dimensionId,
  isKept,
  type MapSettings,
  type MapView,
  tileKey,
  tileRequest,
  type TileRange,
  tilesToLoad,
} from "./worldMap";

type TileAnswer = AnswerOf<"plugin:content|cmd_render_world_map">;

// Started ahead, by request; each is taken once.
const started = new Map<string, Promise<TileAnswer>>();
// An answer no map took (the save was closed again at once) is not kept longer than this.
const KEEP_MS = 10_000;

function keyOf(request: ReturnType<typeof tileRequest>): string {
  return JSON.stringify(request);
}

export function startTile(settings: MapSettings, tx: number, tz: number): void {
  const request = tileRequest(settings, tx, tz);
  const key = keyOf(request);
  if (started.has(key)) return;
  const answer = call("plugin:content|cmd_render_world_map", { request });
  // A failure is the map's to report, when it takes the answer.
  answer.catch(() => {});
  started.set(key, answer);
  setTimeout(() => {
    if (started.get(key) === answer) started.delete(key);
  }, KEEP_MS);
}

export function renderTile(settings: MapSettings, tx: number, tz: number): Promise<TileAnswer> {
  const request = tileRequest(settings, tx, tz);
  const key = keyOf(request);
  const ahead = started.get(key);
  if (ahead) {
    started.delete(key);
    return ahead;
  }
  return call("plugin:content|cmd_render_world_map", { request });
}

// --- which tiles hold something ----------------------------------------------------------------------------

// A region of the world as the back end lists it: `rows[z]` has bit x set where chunk (x, z) of the region is
// stored.
export type StoredRegion = AnswerOf<"plugin:content|cmd_list_world_map_regions">[number];

export function listRegions(settings: MapSettings): Promise<StoredRegion[]> {
  return call("plugin:content|cmd_list_world_map_regions", {
    instanceId: settings.instanceId,
    folderName: settings.folderName,
    dimension: dimensionId(settings.dimension),
  });
}

// The stored chunks of a dimension, asked by tile: a tile over none of them has nothing to draw.
export class StoredChunks {
  private readonly regions = new Map<string, readonly number[]>();

  constructor(regions: readonly StoredRegion[]) {
    for (const r of regions) this.regions.set(`${r.x},${r.z}`, r.rows);
  }

  holdsChunk(cx: number, cz: number): boolean {
    // Floor division and remainder for negative chunks as well: chunk -1 is the last of region -1.
    const rows = this.regions.get(`${cx >> 5},${cz >> 5}`);
    return rows !== undefined && (((rows[cz & 31] ?? 0) >>> (cx & 31)) & 1) === 1;
  }

  // Whether tile (tx, tz) of `tileSize` blocks covers a stored chunk.
  holdsTile(tx: number, tz: number, tileSize: number): boolean {
    const first = (t: number) => Math.floor((t * tileSize) / 16);
    const last = (t: number) => Math.floor(((t + 1) * tileSize - 1) / 16);
    for (let cz = first(tz); cz <= last(tz); cz++) {
      for (let cx = first(tx); cx <= last(tx); cx++) {
        if (this.holdsChunk(cx, cz)) return true;
      }
    }
    return false;
  }
}

// --- the order and number of the requests ------------------------------------------------------------------

export interface LoadedTile<P> {
  tx: number;
  tz: number;
  // Null while it is asked for.
  picture: P | null;
}

export interface TileLoaderHooks<P> {
  // The tile's picture: the back end's answer, decoded.
  fetch(tx: number, tz: number): Promise<P>;
  loaded(): void;
  failed(key: string, error: unknown): void;
  // The number of pending tiles may have changed.
  changed(): void;
}

// The tiles of one map: which are asked for, in which order and how many at once, and which are kept. Only
// tiles over stored chunks are asked for once those are known; until then only the first tile goes out, and
// a failed list of them lets every tile be asked for. What the view leaves is dropped: its requests not yet
// sent are never sent, and an answer for it that arrives is thrown away.
export class TileLoader<P> {
  // Asked for or drawn, by key.
  readonly tiles = new Map<string, LoadedTile<P>>();
  // Tiles the back end failed for: not asked again until the next reset.
  private readonly failedKeys = new Set<string>();
  private queue: { tx: number; tz: number }[] = [];
  private running = 0;
  private generation = 0;
  // Undefined: not known yet; null: not to be known (every tile may hold something).
  private stored: StoredChunks | null | undefined = undefined;
  private range: TileRange | null = null;
  private view: MapView | null = null;
  // Requests that may run at once.
  private limit = 1;
  private tileSize = 1;

  constructor(private readonly hooks: TileLoaderHooks<P>) {}

  // Tiles asked for and not yet answered, and those waiting for their turn.
  get pending(): number {
    return this.running + this.queue.length;
  }

  // Everything starts again: every tile, also a failed one, may be asked for anew.
  reset(): void {
    this.generation++;
    this.tiles.clear();
    this.failedKeys.clear();
    this.queue = [];
    this.running = 0;
    this.stored = undefined;
    this.range = null;
    this.view = null;
    this.limit = 1;
  }

  knowStored(stored: StoredChunks | null): void {
    this.stored = stored;
    this.plan();
  }

  setLimit(limit: number): void {
    this.limit = limit;
    this.pump();
  }

  // The view holds still here: tiles far outside it are dropped, the ones it shows are asked for, nearest to
  // its middle first.
  show(view: MapView, range: TileRange, tileSize: number): void {
    this.tileSize = tileSize;
    this.view = view;
    this.range = range;
    for (const [key, tile] of this.tiles) {
      if (!isKept(tile.tx, tile.tz, range)) this.tiles.delete(key);
    }
    this.plan();
  }

  private plan(): void {
    const { view, range, stored } = this;
    if (!view || !range) return;
    const skip = (tx: number, tz: number): boolean => {
      const key = tileKey(tx, tz);
      if (this.tiles.has(key) || this.failedKeys.has(key)) return true;
      return stored ? !stored.holdsTile(tx, tz, this.tileSize) : false;
    };
    const wanted = tilesToLoad(view, range, this.tileSize, skip);
    // Until the stored chunks are known only the nearest tile goes: the rest may be empty.
    this.queue = stored === undefined && this.tiles.size > 0 ? [] : stored === undefined ? wanted.slice(0, 1) : wanted;
    this.pump();
  }

  private pump(): void {
    while (this.running < this.limit && this.queue.length > 0) {
      const { tx, tz } = this.queue.shift()!;
      const key = tileKey(tx, tz);
      if (this.tiles.has(key) || this.failedKeys.has(key)) continue;
      this.tiles.set(key, { tx, tz, picture: null });
      void this.request(key, tx, tz, this.generation);
    }
    this.hooks.changed();
  }

  private async request(key: string, tx: number, tz: number, generation: number): Promise<void> {
    this.running++;
    try {
      const picture = await this.hooks.fetch(tx, tz);
      // Dropped while it was asked for: a later pan asks again.
      const tile = this.tiles.get(key);
      if (generation !== this.generation || !tile) return;
      tile.picture = picture;
      this.hooks.loaded();
    } catch (e) {
      if (generation !== this.generation) return;
      this.tiles.delete(key);
      this.failedKeys.add(key);
      this.hooks.failed(key, e);
    } finally {
      if (generation === this.generation) {
        this.running--;
        this.pump();
      }
    }
  }
}
