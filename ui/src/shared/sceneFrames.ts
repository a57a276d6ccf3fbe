// When the background scene draws a frame, and how often. It reads nothing of the page itself: the component
// tells it what it sees (the page shown, the window focused, the player's wish for less motion, the camera's
// setting, input in progress) and gives it a clock, so that it runs the same on a test's fake one.
//
// The scene is drawn by the page's script into a canvas that is part of the page, so every frame costs that
// drawing and the web view's repainting and compositing of the page over it, which with a software GL add up
// to a large share of a core at a film's rate. The levers are how often and how fine: while the camera moves a
// few coarse frames a second (the component draws a moving frame at a lower resolution, which the blocky scene
// carries), and once it stands one fine frame, drawn only while the player can see it move.

export interface SceneConditions {
  shown: boolean; // the page is visible and the window not minimised
  focused: boolean; // the window has the keyboard focus
  reducedMotion: boolean; // the desktop asks for less motion
  moving: boolean; // the camera travels forward
  held: boolean; // the player is typing, clicking, dragging or scrolling
}

// "none": no frames at all; "still": one frame when something seen changed (size, palette), none after;
// "moving": a frame every FRAME_MS (and one sooner when something seen changed). A moving frame is a coarse
// one, so the first still frame after it is due even when nothing seen changed.
export type FramePlan = "none" | "still" | "moving";

// What the scene may draw now. `settling`: the view still turns towards the pointer.
export function framePlan(c: SceneConditions, settling: boolean): FramePlan {
  if (!c.shown || c.held) return "none";
  // An unfocused window sits behind the game or another program: it shows where it stood, and moves again
  // from there once it has the focus back.
  if (!c.focused || c.reducedMotion) return "still";
  return c.moving || settling ? "moving" : "still";
}

// Two frames a second. With a software GL (the web view painting the page on the CPU) a coarse
// frame costs some 35-40 ms of CPU, most of it the web view repainting and compositing the page over the scene
// and the rest the scene's drawing in the page's script, so a moving window stays under a tenth of one core
// with room to spare; the camera steps 0.6 blocks a frame.
export const FRAME_MS = 500;
// A change of what is seen (the palette, a setting) is drawn this soon after the last frame, not a whole frame
// later: the scene keeps up with the page over it. A burst of them (a palette fading) costs at most ten frames
// a second while it lasts.
export const CHANGE_MS = 100;
// A late frame moves the camera by at most this much time, so a machine too busy to draw does not make it jump.
const MAX_STEP_S = (2 * FRAME_MS) / 1000;

export interface SceneClock {
  now(): number; // milliseconds
  setTimeout(run: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export const pageClock: SceneClock = {
  now: () => performance.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (id) => window.clearTimeout(id),
};

// Draws one frame: `seconds` is the time to move the view on by (0 for a still frame, which shows the view
// where it stands with the pointer's turn complete). A moving frame may be drawn coarser than a still one.
// Answers whether the view still turns towards the pointer.
export type DrawFrame = (seconds: number, moving: boolean) => boolean;

export interface SceneScheduler {
  // Some of the conditions changed.
  set(changes: Partial<SceneConditions>): void;
  // Something seen changed: one frame is due even with the camera still.
  invalidate(): void;
  // The pointer moved: the view turns towards it over the next frames (while the scene may move).
  turn(): void;
  // A frame at once while the page is shown, input or not: a resized canvas is blank until drawn.
  drawNow(): void;
  plan(): FramePlan;
  // For good: no frame after it, whatever changes.
  stop(): void;
}

export function createSceneScheduler(
  draw: DrawFrame,
  start: SceneConditions,
  clock: SceneClock = pageClock,
  frameMs: number = FRAME_MS,
): SceneScheduler {
  const conditions = { ...start };
  let dirty = true; // nothing drawn yet
  let coarse = false; // the last frame drawn was a moving one
  let settling = false;
  let timer: number | null = null;
  let stopped = false;
  let lastFrame = -Infinity;
  // Time of the previous frame of an unbroken run of motion: a run that stopped (hidden, unfocused, held)
  // goes on from where it stood, without a jump for the time it was still.
  let lastMoving: number | null = null;

  const plan = () => framePlan(conditions, settling);

  // `forced`: drawn even while input holds the scene still, as a still frame.
  function frame(forced = false): void {
    timer = null;
    let p = plan();
    if (p === "none") {
      if (!forced || !conditions.shown) return;
      p = "still";
    }
    const now = clock.now();
    const moving = p === "moving";
    const seconds = moving && lastMoving !== null ? Math.min(MAX_STEP_S, (now - lastMoving) / 1000) : 0;
    settling = draw(seconds, moving);
    dirty = false;
    coarse = moving;
    lastFrame = now;
    lastMoving = moving ? now : null;
    schedule();
  }

  function schedule(): void {
    if (timer !== null) {
      clock.clearTimeout(timer);
      timer = null;
    }
    const p = plan();
    if (p !== "moving") lastMoving = null;
    // Still after moving: the coarse frame shown gives way to a fine one, as for any change of what is seen.
    const due = dirty || (p === "still" && coarse);
    if (stopped || p === "none" || (p === "still" && !due)) return;
    const gap = due ? Math.min(CHANGE_MS, frameMs) : frameMs;
    timer = clock.setTimeout(frame, Math.max(0, lastFrame + gap - clock.now()));
  }

  schedule();
  return {
    set(changes) {
      Object.assign(conditions, changes);
      schedule();
    },
    invalidate() {
      dirty = true;
      schedule();
    },
    turn() {
      settling = true;
      schedule();
    },
    drawNow() {
      dirty = true;
      if (stopped || !conditions.shown) return schedule();
      if (timer !== null) clock.clearTimeout(timer);
      frame(true);
    },
    plan,
    stop() {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
    },
  };
}
