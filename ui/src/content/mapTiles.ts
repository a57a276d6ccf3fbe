// The requests of map tiles. A click on a save starts the request of its map's first tile at once, so that the
// back end opens the world and draws the tile while the page lays the map out; the map takes that answer when
// it asks for the tile.

import { type AnswerOf, call } from "../commands";
import { tileRequest, type MapSettings } from "./worldMap";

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
