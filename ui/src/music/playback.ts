// Which track the player's buttons and the end of a track lead to. Indices are into the track list; -1 is no
// current track.

// Previous restarts the track once more than this much of it has played.
export const RESTART_AFTER_SECONDS = 3;

export type Step = { restart: true } | { restart: false; index: number };

export function previousStep(currentTime: number, index: number, count: number): Step {
  if (index >= 0 && currentTime > RESTART_AFTER_SECONDS) return { restart: true };
  if (count === 0) return { restart: false, index: -1 };
  return { restart: false, index: index <= 0 ? count - 1 : index - 1 };
}

// The next track, wrapping; with shuffle a track picked by chance, never the current one while there is another.
export function nextIndex(index: number, count: number, shuffle: boolean, random: () => number = Math.random): number {
  if (count === 0) return -1;
  if (!shuffle || count < 2) return (index + 1) % count;
  if (index < 0 || index >= count) return Math.min(count - 1, Math.floor(random() * count));
  const pick = Math.min(count - 2, Math.floor(random() * (count - 1)));
  return pick >= index ? pick + 1 : pick;
}

// At the end of a track: repeat plays it again, otherwise the next one.
export function stepAtEnd(index: number, count: number, repeat: boolean, shuffle: boolean, random?: () => number): Step {
  if (repeat && index >= 0) return { restart: true };
  return { restart: false, index: nextIndex(index, count, shuffle, random) };
}

// A time on the player as MM:SS (minutes may run past 99); "00:00" for an unknown or broken duration.
export function clockText(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}
