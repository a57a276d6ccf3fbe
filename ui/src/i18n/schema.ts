import type en_us from "./locales/en_us";

// Every message set has exactly the keys of the English one; a missing key fails the type check.
type Widen<T> = { [K in keyof T]: T[K] extends string ? string : Widen<T[K]> };
export type MessageSchema = Widen<typeof en_us>;

// The dotted key of every message of the English set ("app.search", "game.time.hoursAgo", ...).
type Leaves<T, Prefix extends string = ""> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${K}` : Leaves<T[K], `${Prefix}${K}.`>;
}[keyof T & string];
export type MessageKey = Leaves<MessageSchema>;
