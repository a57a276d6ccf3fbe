import type { Translate } from "../../i18n";

// Every number a setting holds is a whole number between bounds: the back end reads each into an unsigned
// integer, and many take less than their type allows. A number field hands over only such a number; `refusal`
// says why it keeps any other, in the same words wherever a number is refused.

// The largest whole number the page holds exactly; a larger one would change on its way to the back end.
export const LARGEST_EXACT = Number.MAX_SAFE_INTEGER;

export interface WholeBounds {
  min: number;
  max: number;
}

export type Refusal = { reason: "whole" } | { reason: "min" | "max"; bound: number };

// Why `value` is not a whole number within `bounds`; null when it is.
export function refusal(value: unknown, bounds: WholeBounds): Refusal | null {
  if (typeof value !== "bigint" && !Number.isInteger(value)) return { reason: "whole" };
  const n = value as number | bigint;
  if (n < bounds.min) return { reason: "min", bound: bounds.min };
  if (n > bounds.max) return { reason: "max", bound: bounds.max };
  return null;
}

const DIGITS = /^[+-]?\d+$/;

// The number a typed text gives, or why it gives none within `bounds` (a fraction or an exponent is no whole
// number, whatever its value). Digits past the exact range give a rough number, past `max` either way.
export function typedWhole(text: string, bounds: WholeBounds): number | Refusal {
  const typed = text.trim();
  if (!DIGITS.test(typed)) return { reason: "whole" };
  const n = Number(typed);
  return refusal(n, bounds) ?? n;
}

// A bound that is only the exact range says nothing to the player as its sixteen digits.
export function refusalText(r: Refusal, t: Translate): string {
  if (r.reason === "whole") return t("app.widgets.wholeNumber", {});
  if (r.reason === "max" && r.bound >= LARGEST_EXACT) return t("app.widgets.tooLarge", {});
  return t(r.reason === "min" ? "app.widgets.atLeast" : "app.widgets.atMost", { bound: r.bound });
}
