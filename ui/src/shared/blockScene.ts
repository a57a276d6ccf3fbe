import type { Palette, Rgb } from "./palette";

// The window's background scene: a landscape of blocks seen from above a river valley, drawn with WebGL 2 in
// one instanced draw call (a column of blocks per instance). The landscape is a function of the block position,
// so the camera can travel forward for ever: the columns in view are worked out again each time the camera
// passes a block edge, and between those moments only the camera offset changes.

export const FIELD_OF_VIEW = Math.PI / 3; // 60 degrees, vertical
export const VIEW_DISTANCE = 120; // blocks
export const CAMERA_HEIGHT = 20;
export const CAMERA_PITCH = -0.24; // radians, looking a little down
const SEA_LEVEL = 4;
const FLOOR = -2; // the bottom of every column, below anything in view

export interface SceneView {
  travel: number; // blocks flown forward since the start
  yaw: number; // radians, towards +x
  pitch: number; // radians, added to the resting pitch
}

export interface BlockScene {
  resize(width: number, height: number): void; // in device pixels
  draw(view: SceneView, palette: Palette): void;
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
function shownHeight(x: number, z: number, ground = terrainHeight(x, z), material = materialAt(x, z, ground)): number {
  return material === Material.Water ? SEA_LEVEL : ground;
}

// Numbers per run in `sceneColumns`.
export const COLUMN_FLOATS = 8;

// The blocks in view for a camera at row `base` and a window of the given aspect ratio: for each row ahead, the
// blocks a little beyond the edges of the view (so that a turn of the pointer shows no gap), as runs of neighbours
// of one height and material drawn as one wide column. Most of a row is such runs, and a software GL keeps every
// triangle of a frame until it is drawn: a run of five is two triangles on top instead of ten. Eight numbers per
// run: its first x, the row ahead, the height, the material plus a brightness nudge in its fraction; then the
// heights of the neighbours at -x and +x of its ends, the lowest of those at -z along it (towards the camera; the
// floor for the first row), which hide the lower part of its sides, and its width in blocks. A side drawn down to
// the lowest neighbour in front covers nothing it should not: a taller block in front is nearer the camera and
// hides it. Written into the start of `into` when it is long enough (the camera passes a block edge about once
// a second: no new array each time).
export function sceneColumns(base: number, aspect: number, into?: Float32Array): Float32Array {
  const spread = Math.tan(FIELD_OF_VIEW / 2) * aspect * 1.15;
  const halfOf = (row: number) => Math.ceil((row + 2) * spread) + 2;
  let blocks = 0;
  for (let row = 0; row <= VIEW_DISTANCE; row++) blocks += 2 * halfOf(row) + 1;
  // Room for one run a block; the runs found are fewer.
  const room = blocks * COLUMN_FLOATS;
  const out = into && into.length >= room ? into : new Float32Array(room);
  // The shown heights of this row and the row before, from x = -half - 1 to half + 1 (the widest row is last).
  let heights = new Float64Array(2 * halfOf(VIEW_DISTANCE) + 3);
  let before = new Float64Array(heights.length);
  const materials = new Uint8Array(heights.length);
  let beforeHalf = -1;
  let i = 0;
  for (let row = 0; row <= VIEW_DISTANCE; row++) {
    const half = halfOf(row);
    const z = base + row;
    for (let x = -half - 1; x <= half + 1; x++) {
      const ground = terrainHeight(x, z);
      const material = materialAt(x, z, ground);
      heights[x + half + 1] = shownHeight(x, z, ground, material);
      materials[x + half + 1] = material;
    }
    const frontOf = (x: number) =>
      row === 0 ? FLOOR - 1 : Math.abs(x) <= beforeHalf + 1 ? before[x + beforeHalf + 1] : shownHeight(x, z - 1);
    for (let x = -half; x <= half; ) {
      const at = x + half + 1;
      let end = x;
      let front = frontOf(x);
      while (end < half && heights[end + 1 + half + 1] === heights[at] && materials[end + 1 + half + 1] === materials[at]) {
        end++;
        front = Math.min(front, frontOf(end));
      }
      out[i++] = x;
      out[i++] = row;
      out[i++] = heights[at];
      out[i++] = materials[at] + 0.15 + 0.7 * hash(x - 77, z);
      out[i++] = heights[at - 1];
      out[i++] = heights[end + half + 2];
      out[i++] = front;
      out[i++] = end - x + 1;
      x = end + 1;
    }
    [before, heights] = [heights, before];
    beforeHalf = half;
  }
  return out.subarray(0, i);
}

// --- matrices (column-major, as WebGL takes them) -------------------------------------------------------------------

export type Mat4 = Float32Array;

export function multiply(a: Mat4, b: Mat4): Mat4 {
  const out = new Float32Array(16);
  for (let c = 0; c < 4; c++) {
    for (let r = 0; r < 4; r++) {
      let s = 0;
      for (let k = 0; k < 4; k++) s += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
  }
  return out;
}

export function perspective(fovY: number, aspect: number, near: number, far: number): Mat4 {
  const f = 1 / Math.tan(fovY / 2);
  const m = new Float32Array(16);
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (far + near) / (near - far);
  m[11] = -1;
  m[14] = (2 * far * near) / (near - far);
  return m;
}

// The camera at (x, y, 0) looking along +z (world y is up), turned by yaw towards +x and by pitch up, in the
// clip space of a perspective.
export function viewProjection(aspect: number, x: number, y: number, yaw: number, pitch: number): Mat4 {
  const forward = [Math.sin(yaw) * Math.cos(pitch), Math.sin(pitch), Math.cos(yaw) * Math.cos(pitch)];
  const right = [-Math.cos(yaw), 0, Math.sin(yaw)]; // forward × world up, normalised
  const up = [
    right[1] * forward[2] - right[2] * forward[1],
    right[2] * forward[0] - right[0] * forward[2],
    right[0] * forward[1] - right[1] * forward[0],
  ];
  const eye = [x, y, 0];
  const dot = (a: number[], b: number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // prettier-ignore
  const view = new Float32Array([
    right[0], up[0], -forward[0], 0,
    right[1], up[1], -forward[1], 0,
    right[2], up[2], -forward[2], 0,
    -dot(right, eye), -dot(up, eye), dot(forward, eye), 1,
  ]);
  return multiply(perspective(FIELD_OF_VIEW, aspect, 0.1, VIEW_DISTANCE + 8), view);
}

// --- drawing ---------------------------------------------------------------------------------------------------------

// What a fragment needs is worked out per vertex where it is the same across a face, so that the rasteriser
// keeps two values per triangle rather than five: with a software GL every triangle of a frame is held with its
// values until the frame is drawn, and the fewer they are the less memory a frame takes.
const VERTEX = `#version 300 es
layout(location = 0) in vec3 corner;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 column;
layout(location = 3) in vec4 sides; // the neighbours' heights at -x, +x and -z, and the width of the run
uniform mat4 viewProjection;
uniform float rowOffset;
uniform float base;
uniform vec3 colours[6];
flat out vec4 tint; // the face's colour; how much its block edges darken it, plus 1 where each block has its own shade
out vec3 surface; // the face's own two coordinates, and the distance from the camera
void main() {
  bool up = normal.y > 0.5;
  float top = column.z + 1.0;
  // A side is seen only above the neighbour it faces: the rest lies against that neighbour. Where the
  // neighbour is as tall the side has no height left and the rasteriser drops it before it costs anything.
  float beside = normal.x > 0.5 ? sides.y : (normal.x < -0.5 ? sides.x : sides.z);
  float bottom = up ? top : clamp(beside + 1.0, ${FLOOR.toFixed(1)}, top);
  vec3 p = vec3(column.x + corner.x * sides.w, mix(bottom, top, corner.y), column.y + corner.z);
  vec3 grid = vec3(p.x, p.y, p.z + base);
  float slot = floor(column.w);
  bool water = slot < 0.5;
  float light = up ? 1.0 : (abs(normal.x) > 0.5 ? 0.78 : 0.66);
  // Water is one smooth surface: no block edges and no shades on it. The blocks of a top are shaded one by one
  // where they are drawn; a side takes its run's shade.
  float shade = water || up ? 1.0 : 0.95 + 0.1 * fract(column.w);
  tint = vec4(colours[int(slot + 0.5)] * light * shade, water ? 0.0 : (up ? 1.16 : 0.16));
  vec3 world = vec3(p.x, p.y, p.z - rowOffset);
  surface.xy = up ? grid.xz : (abs(normal.x) > 0.5 ? grid.zy : grid.xy);
  surface.z = length(world - vec3(0.5, ${CAMERA_HEIGHT.toFixed(1)}, 0.0));
  gl_Position = viewProjection * vec4(world, 1.0);
}`;

const FRAGMENT = `#version 300 es
precision mediump float;
flat in vec4 tint;
in highp vec3 surface;
uniform vec3 sky;
out vec4 colour;
// A brightness of its own for each block of a top, from the block's place.
float blockShade(highp vec2 at) {
  highp uvec2 q = uvec2(ivec2(floor(at)));
  highp uint h = (q.x * 0x27d4eb2du) ^ (q.y * 0x165667b1u);
  h = (h ^ (h >> 15u)) * 0x85ebca6bu;
  h ^= h >> 13u;
  return 0.95 + 0.1 * float(h & 0xffffu) / 65535.0;
}
void main() {
  highp vec2 uv = surface.xy;
  vec2 edgeDistance = min(fract(uv), 1.0 - fract(uv)) / max(fwidth(uv), vec2(1e-4));
  float edge = (1.0 - smoothstep(0.0, 1.2, min(edgeDistance.x, edgeDistance.y))) * (1.0 - smoothstep(15.0, 60.0, surface.z));
  vec3 c = tint.rgb * (tint.a > 1.0 ? blockShade(uv) : 1.0) * (1.0 - fract(tint.a) * edge);
  float fog = smoothstep(${(VIEW_DISTANCE * 0.35).toFixed(1)}, ${VIEW_DISTANCE.toFixed(1)}, surface.z);
  colour = vec4(mix(c, sky, fog), 1.0);
}`;

// A block's top and the three sides the camera can face (it always looks along +z from before the first row, so
// the far side never faces it, and the bottom is below the floor): corners 0-1 on each axis, with the face
// normals.
function cubeMesh(): { vertices: Float32Array; indices: Uint16Array } {
  const faces: [number[], number[][]][] = [
    [[0, 1, 0], [[0, 1, 0], [1, 1, 0], [1, 1, 1], [0, 1, 1]]],
    [[1, 0, 0], [[1, 0, 0], [1, 0, 1], [1, 1, 1], [1, 1, 0]]],
    [[-1, 0, 0], [[0, 0, 0], [0, 1, 0], [0, 1, 1], [0, 0, 1]]],
    [[0, 0, -1], [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]],
  ];
  const vertices: number[] = [];
  const indices: number[] = [];
  faces.forEach(([normal, corners], f) => {
    for (const c of corners) vertices.push(...c, ...normal);
    indices.push(f * 4, f * 4 + 1, f * 4 + 2, f * 4, f * 4 + 2, f * 4 + 3);
  });
  return { vertices: new Float32Array(vertices), indices: new Uint16Array(indices) };
}

function compile(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    console.warn("The background's shader did not compile:", gl.getShaderInfoLog(shader));
    return null;
  }
  return shader;
}

const toUnit = (c: Rgb) => c.map((v) => v / 255);

// Null where WebGL 2 is not to be had; the caller shows its plain background then.
export function createBlockScene(canvas: HTMLCanvasElement): BlockScene | null {
  const gl = canvas.getContext("webgl2", { antialias: false, depth: true, powerPreference: "low-power" });
  if (!gl) return null;
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fs = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT);
  const program = gl.createProgram();
  if (!vs || !fs || !program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.warn("The background's shaders did not link:", gl.getProgramInfoLog(program));
    return null;
  }
  const uniform = (name: string) => gl.getUniformLocation(program, name);
  const at = {
    viewProjection: uniform("viewProjection"),
    rowOffset: uniform("rowOffset"),
    base: uniform("base"),
    colours: uniform("colours"),
    sky: uniform("sky"),
  };

  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  const mesh = cubeMesh();
  const meshBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, meshBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, mesh.vertices, gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 24, 0);
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 3, gl.FLOAT, false, 24, 12);
  const indexBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, indexBuffer);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, mesh.indices, gl.STATIC_DRAW);
  const columnBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, columnBuffer);
  for (const [location, offset] of [
    [2, 0],
    [3, 16],
  ]) {
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, 4, gl.FLOAT, false, COLUMN_FLOATS * 4, offset);
    gl.vertexAttribDivisor(location, 1);
  }
  gl.bindVertexArray(null);

  let width = 1;
  let height = 1;
  let builtBase = NaN;
  let builtAspect = NaN;
  let columns = 0;
  // The columns' array and the size of their buffer, kept from one block edge to the next.
  let scratch: Float32Array | undefined;
  let capacity = 0;
  // A moving camera changes only its offset from one frame to the next: the matrix and the colours are worked
  // out again when what they come from changes, so that a frame leaves nothing for the page's collector.
  let matrix: Mat4 | undefined;
  const matrixOf = { aspect: NaN, yaw: NaN, pitch: NaN };
  let colouredBy: Palette | undefined;
  let colours = new Float32Array(0);
  let sky = new Float32Array(3);

  return {
    resize(w, h) {
      width = Math.max(1, Math.round(w));
      height = Math.max(1, Math.round(h));
      canvas.width = width;
      canvas.height = height;
    },
    draw(view, palette) {
      const aspect = width / height;
      const base = Math.floor(view.travel);
      if (base !== builtBase || Math.abs(aspect - builtAspect) > 1e-3) {
        const data = sceneColumns(base, aspect, scratch);
        if (data.buffer !== scratch?.buffer) scratch = new Float32Array(data.buffer);
        gl.bindBuffer(gl.ARRAY_BUFFER, columnBuffer);
        if (data.byteLength > capacity) {
          gl.bufferData(gl.ARRAY_BUFFER, data, gl.DYNAMIC_DRAW);
          capacity = data.byteLength;
        } else {
          gl.bufferSubData(gl.ARRAY_BUFFER, 0, data);
        }
        columns = data.length / COLUMN_FLOATS;
        builtBase = base;
        builtAspect = aspect;
      }
      if (palette !== colouredBy) {
        colours = new Float32Array(materialColours(palette).flatMap(toUnit));
        sky = new Float32Array(toUnit(palette.base));
        colouredBy = palette;
      }
      if (!matrix || aspect !== matrixOf.aspect || view.yaw !== matrixOf.yaw || view.pitch !== matrixOf.pitch) {
        matrix = viewProjection(aspect, 0.5, CAMERA_HEIGHT, view.yaw, CAMERA_PITCH + view.pitch);
        Object.assign(matrixOf, { aspect, yaw: view.yaw, pitch: view.pitch });
      }
      gl.viewport(0, 0, width, height);
      gl.clearColor(sky[0], sky[1], sky[2], 1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      gl.enable(gl.DEPTH_TEST);
      gl.enable(gl.CULL_FACE);
      gl.frontFace(gl.CW); // the mesh's faces wind clockwise seen from outside
      gl.useProgram(program);
      gl.uniformMatrix4fv(at.viewProjection, false, matrix);
      gl.uniform1f(at.rowOffset, view.travel - base);
      gl.uniform1f(at.base, base);
      gl.uniform3fv(at.colours, colours);
      gl.uniform3fv(at.sky, sky);
      gl.bindVertexArray(vao);
      gl.drawElementsInstanced(gl.TRIANGLES, mesh.indices.length, gl.UNSIGNED_SHORT, 0, columns);
      gl.bindVertexArray(null);
    },
    dispose() {
      gl.deleteBuffer(meshBuffer);
      gl.deleteBuffer(indexBuffer);
      gl.deleteBuffer(columnBuffer);
      gl.deleteVertexArray(vao);
      gl.deleteProgram(program);
      gl.deleteShader(vs);
      gl.deleteShader(fs);
      // The context's buffers and the driver's state go now, not whenever the canvas is collected.
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    },
  };
}
