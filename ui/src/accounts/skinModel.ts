// Where the parts of a player stand in the flat front view of the skin preview, and where each one's front face
// lies on the skin picture. Units are skin pixels of a 64-wide picture.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface SkinPart {
  skin: Rect; // front face on the picture
  overlay: Rect | null; // its outer layer
  at: Rect; // place in the figure
  inflate: number; // how far the outer layer stands off the part, as in the game's model
  mirror: boolean; // a 64×32 picture has one arm and one leg, drawn mirrored for the other side
  turn: number; // radians, about the top centre of the part
}

// How far the arms swing out from the body.
export const ARM_TURN = (7 * Math.PI) / 180;

// The figure is 16 units wide and 32 tall; the arms turned out add a little on each side.
export const FIGURE = { w: 16, h: 32 } as const;

// In drawing order: what lies behind first. The player's right side is on the viewer's left.
export function skinParts(slim: boolean, legacy: boolean): SkinPart[] {
  const arm = slim ? 3 : 4;
  // 64×32 pictures have the hat layer but no other.
  const part = (skin: Rect, overlay: Rect | null, at: Rect, inflate: number, mirror = false, turn = 0): SkinPart => ({
    skin,
    overlay: legacy && overlay?.y !== 8 ? null : overlay,
    at,
    inflate,
    mirror,
    turn,
  });
  const rightLeg = { x: 4, y: 20, w: 4, h: 12 };
  const rightArm = { x: 44, y: 20, w: arm, h: 12 };
  return [
    part(rightLeg, { x: 4, y: 36, w: 4, h: 12 }, { x: 4, y: 20, w: 4, h: 12 }, 0.25),
    legacy
      ? part(rightLeg, null, { x: 8, y: 20, w: 4, h: 12 }, 0.25, true)
      : part({ x: 20, y: 52, w: 4, h: 12 }, { x: 4, y: 52, w: 4, h: 12 }, { x: 8, y: 20, w: 4, h: 12 }, 0.25),
    part({ x: 20, y: 20, w: 8, h: 12 }, { x: 20, y: 36, w: 8, h: 12 }, { x: 4, y: 8, w: 8, h: 12 }, 0.25),
    part(rightArm, { x: 44, y: 36, w: arm, h: 12 }, { x: 4 - arm, y: 8, w: arm, h: 12 }, 0.25, false, ARM_TURN),
    legacy
      ? part(rightArm, null, { x: 12, y: 8, w: arm, h: 12 }, 0.25, true, -ARM_TURN)
      : part({ x: 36, y: 52, w: arm, h: 12 }, { x: 52, y: 52, w: arm, h: 12 }, { x: 12, y: 8, w: arm, h: 12 }, 0.25, false, -ARM_TURN),
    part({ x: 8, y: 8, w: 8, h: 8 }, { x: 40, y: 8, w: 8, h: 8 }, { x: 4, y: 0, w: 8, h: 8 }, 0.5),
  ];
}

// The scale (canvas pixels per skin unit) that fits the figure with its turned arms into the canvas, times 85 %.
export function figureScale(width: number, height: number): number {
  const swing = 12 * Math.sin(ARM_TURN) + 0.25;
  return 0.85 * Math.min(width / (FIGURE.w + 2 * swing), height / (FIGURE.h + 0.5));
}
