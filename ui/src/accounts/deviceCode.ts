import type { Translate } from "../i18n";

// Whole seconds left of a device code that was good for `expiresIn` seconds when it arrived; never below 0.
export function secondsLeft(expiresIn: number | bigint, arrivedAtMs: number, nowMs: number): number {
  return Math.max(0, Math.floor(Number(expiresIn) - Math.max(0, nowMs - arrivedAtMs) / 1000));
}

// "4 min 05 s" from a minute on, "59 s" below, in the player's language.
export function countdownText(seconds: number, t: Translate): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return t("accounts.deviceCode.secondsLeft", { seconds: s });
  return t("accounts.deviceCode.minutesLeft", {
    minutes: Math.floor(s / 60),
    seconds: String(s % 60).padStart(2, "0"),
  });
}
