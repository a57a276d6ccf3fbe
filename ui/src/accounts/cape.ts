// Cape pictures come in the 64×32 layout or its multiples; anything else (a skin sent as a cape, a cropped
// picture) would draw as noise, so it is not shown.
export function capeAccepted(width: number, height: number): boolean {
  return width > 0 && height > 0 && width % 64 === 0 && Math.abs(width / height - 2) <= 0.01;
}

// The outer face of the cape in 64-wide units, the part a viewer behind the player sees.
export const CAPE_FRONT = { x: 1, y: 0, width: 10, height: 17 } as const;
