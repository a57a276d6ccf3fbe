import { describe, expect, it, vi } from "vitest";

import {
  CAMERA_HEIGHT,
  CAMERA_PITCH,
  createBlockScene,
  FIELD_OF_VIEW,
  Landscape,
  Material,
  renderScene,
  type SceneColours,
  type SceneView,
} from "./blockScene";
import { PALETTE_COLOURS, type Palette } from "./palette";

const W = 120;
const H = 76;
// Material colours told apart by channel: grass all bright, stone red; the sky dark.
const colours: SceneColours = {
  materials: new Float32Array([0, 0, 255, 200, 200, 0, 250, 250, 250, 200, 0, 200, 200, 0, 0, 90, 90, 90]),
  sky: new Float32Array([10, 20, 30]),
};
const level: SceneView = { travel: 0, yaw: 0, pitch: 0 };

function frame(land: Landscape, view: SceneView = level): Uint32Array {
  const pixels = new Uint32Array(W * H);
  renderScene(pixels, W, H, view, colours, land);
  return pixels;
}

const bytes = (p: number) => [p & 255, (p >>> 8) & 255, (p >>> 16) & 255, p >>> 24];
const focal = H / 2 / Math.tan(FIELD_OF_VIEW / 2);
const horizon = H / 2 + focal * Math.tan(CAMERA_PITCH);

// Grass at height 4 everywhere (its top at 5), with stone blocks of height 12 where `stone` says.
function plain(stone: (x: number, z: number) => boolean = () => false): Landscape {
  return new Landscape(
    (x, z) => (stone(x, z) ? 12 : 4),
    (_, __, h) => (h === 12 ? Material.Stone : Material.Grass),
  );
}

describe("block scene", () => {
  it("shows sky above the horizon and the ground below it, in the canvas's byte order", () => {
    const pixels = frame(plain());
    for (let row = 0; row < H; row++) {
      const [r, g, b, a] = bytes(pixels[row * W + W / 2]);
      expect(a).toBe(255);
      if (row + 0.5 < horizon) expect([r, g, b]).toEqual([10, 20, 30]);
      // Near ground is not fogged: a bright colour lit by up to 1.05 stays bright (no overflow to dark).
      if (row >= H - 12) expect(Math.min(r, g, b)).toBeGreaterThan(190);
    }
  });

  it("puts a wall ahead where the camera sees it: its front, lit less, below its top", () => {
    // A wall of stone 8 blocks high and 6 deep across the rows 30 blocks ahead: its front's top edge is seen
    // at the row the projection gives; above that edge its top, below it the front.
    const pixels = frame(plain((_, z) => z >= 30 && z < 36));
    const edge = horizon + (focal * (CAMERA_HEIGHT - 13)) / 30;
    const at = (row: number) => bytes(pixels[Math.round(row) * W + W / 2]);
    const front = at(edge + 3);
    const top = at(edge - 1.5);
    expect(front[1]).toBe(0); // stone
    expect(front[0]).toBeGreaterThan(200 * 0.66 * 0.95 * 0.84 - 1);
    expect(front[0]).toBeLessThan(200 * 0.66 * 1.05 + 1);
    expect(top[1]).toBe(0);
    expect(top[0]).toBeGreaterThan(200 * 0.95 * 0.84 - 1);
    // Just below the wall's foot the grass in front of it.
    expect(at(horizon + (focal * (CAMERA_HEIGHT - 5)) / 30 + 2)[1]).toBeGreaterThan(190);
  });

  it("shows blocks at +x on the left, and turns towards them with the yaw", () => {
    const tower = (x: number, z: number) => x >= 8 && x < 30 && z >= 12 && z < 40;
    const stoneColumns = (pixels: Uint32Array) => {
      const out: number[] = [];
      for (let col = 0; col < W; col++) {
        for (let row = 0; row < H; row++) {
          const [r, g] = bytes(pixels[row * W + col]);
          if (r > 60 && g === 0) {
            out.push(col);
            break;
          }
        }
      }
      return out;
    };
    const ahead = stoneColumns(frame(plain(tower)));
    expect(ahead.length).toBeGreaterThan(0);
    expect(Math.max(...ahead)).toBeLessThan(W / 2);
    const turned = stoneColumns(frame(plain(tower), { travel: 0, yaw: 0.3, pitch: 0 }));
    expect(Math.max(...turned)).toBeGreaterThan(Math.max(...ahead));
  });

  it("draws the same frame with rows kept from earlier frames as with a landscape worked out afresh", () => {
    const travelled = new Landscape();
    for (let travel = 0; travel < 300; travel += 0.7) frame(travelled, { travel, yaw: 0.05, pitch: 0.02 });
    const view = { travel: 300.2, yaw: -0.04, pitch: -0.03 };
    const again = frame(travelled, view);
    const fresh = frame(new Landscape(), view);
    expect(again.every((p, i) => p === fresh[i])).toBe(true);
    // And it is a landscape: water, grass and sky are all in it.
    expect(new Set(again).size).toBeGreaterThan(200);
  });

  it.each([
    ["flat ground", plain(), level],
    ["a tall wall ahead", plain((_, z) => z >= 30 && z < 36), level],
    ["the real landscape, turned and looking up", new Landscape(), { travel: 40, yaw: 0.06, pitch: 0.035 }],
  ])("answers the first row that shows land, with only sky above it: %s", (_, land, view) => {
    const pixels = new Uint32Array(W * H);
    const from = renderScene(pixels, W, H, view, colours, land);
    const sky = pixels[0];
    let first = H;
    for (let i = 0; i < pixels.length; i++) {
      if (pixels[i] !== sky) {
        first = Math.floor(i / W);
        break;
      }
    }
    expect(from).toBe(first);
    expect(from).toBeGreaterThan(0);
  });
});

describe("block scene on a canvas", () => {
  // A canvas whose context records what each frame put: the picture's size and the rows from the first put.
  function canvas() {
    const puts: { width: number; height: number; from: number }[] = [];
    const context = {
      createImageData: (width: number, height: number) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
      putImageData: vi.fn((image: ImageData, _x: number, _y: number, _dx: number, from: number) =>
        puts.push({ width: image.width, height: image.height, from }),
      ),
    };
    const c = { width: 300, height: 150, getContext: () => context } as unknown as HTMLCanvasElement;
    return { c, puts };
  }
  const palette = Object.fromEntries(PALETTE_COLOURS.map((name, i) => [name, [i * 9, 255 - i * 9, 128]])) as unknown as Palette;
  const view: SceneView = { travel: 0, yaw: 0, pitch: 0 };

  it("draws moving frames at a quarter of the window each way and still ones at half, the whole picture after a switch", () => {
    const { c, puts } = canvas();
    const scene = createBlockScene(c)!;
    scene.resize(840, 532);
    for (const coarse of [true, true, false, false, true]) scene.draw(view, palette, coarse);
    expect(puts.map((p) => [p.width, p.height])).toEqual([[210, 133], [210, 133], [420, 266], [420, 266], [210, 133]]);
    expect([c.width, c.height]).toEqual([210, 133]);
    // A canvas just sized is blank: its first frame puts every row, the next only those that show land.
    expect(puts.map((p) => p.from > 0)).toEqual([false, true, false, true, false]);

    scene.resize(1000, 600);
    scene.draw(view, palette, false);
    expect(puts.at(-1)).toEqual({ width: 500, height: 300, from: 0 });
  });
});
