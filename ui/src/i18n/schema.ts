import type en_us from "./locales/en_us";

// Every message set has exactly the keys of the English one; a missing key fails the type check.
type Widen<T> = { [K in keyof T]: T[K] extends string ? string : Widen<T[K]> };
export type MessageSchema = Widen<typeof en_us>;
