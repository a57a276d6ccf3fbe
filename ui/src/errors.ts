import { i18n, type MessageKey } from "./i18n";

// What a failed command rejects with: the launcher's error record, or the shell's own text (unknown command,
// command not allowed, bad arguments, transport failure).
export type CommandError = string | { kind: string; message?: unknown };

export function isCommandError(e: unknown): e is CommandError {
  return typeof e === "string" || (typeof e === "object" && e !== null && typeof (e as { kind?: unknown }).kind === "string");
}

// The page's own sentence for each kind of the launcher's errors it knows. Modules name their kinds apart, so
// one kind name may come from several (an `Io` of the instances and one of the accounts): the sentence says
// what such an error is wherever it comes from, and the launcher's own text follows it as detail.
const KIND_MESSAGES: Record<string, MessageKey> = {
  Io: "app.errors.io",
  Network: "app.errors.network",
  TimedOut: "app.errors.timedOut",
  Unsupported: "app.errors.unsupported",
  WorldMap: "app.errors.worldMap",
  WorldMapTask: "app.errors.worldMap",
  WorldMapPng: "app.errors.worldMap",
  ColorMapping: "app.errors.worldMap",
  Region: "app.errors.worldData",
  Nbt: "app.errors.worldData",
  NBTParse: "app.errors.worldData",
  NBTPathNotFound: "app.errors.worldData",
  IsNotCompound: "app.errors.worldData",
  Json: "app.errors.unreadable",
  JsonParse: "app.errors.unreadable",
  JSONParse: "app.errors.unreadable",
  VersionJsonParse: "app.errors.unreadable",
  Zip: "app.errors.archive",
  DecompressionFailed: "app.errors.archive",
  ChecksumMismatch: "app.errors.damaged",
  ChecksumMissmatch: "app.errors.damaged",
  Aborted: "app.errors.aborted",
  UrlParse: "app.errors.address",
  InvalidBaseUrl: "app.errors.address",
  AllSourceFailed: "app.errors.noSource",
};

// The launcher's own text of an error: the record's message, else the record or value as text.
function launcherText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (typeof e === "object" && e !== null && "kind" in e) {
    const message = (e as { message?: unknown }).message;
    if (typeof message === "string") return message;
    if (message !== undefined && message !== null) return JSON.stringify(message);
  }
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

// The text a view shows for an error, in the player's language where the page knows the error's kind: its own
// sentence, with the launcher's text (often a library's, in English) after it as detail.
export function errorText(e: unknown): string {
  const kind = typeof e === "object" && e !== null ? (e as { kind?: unknown }).kind : undefined;
  const key = typeof kind === "string" && Object.hasOwn(KIND_MESSAGES, kind) ? KIND_MESSAGES[kind] : undefined;
  if (!key) return launcherText(e);
  const t = i18n.global.t as (key: MessageKey, named?: Record<string, unknown>) => string;
  const own = t(key);
  // A record of a known kind without a message has nothing to add: its own sentence says it all.
  const message = (e as { message?: unknown }).message;
  if (message === undefined || message === null || message === "") return own;
  return t("app.errors.detail", { name: own, message: launcherText(e) });
}

// A value as one line of the launcher's log: text as it is; an Error as its name, message and stack (a value
// it was caused by after it); anything else as JSON, with the Errors inside it written out the same way.
export function describeForLog(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return describeError(value);
  try {
    return JSON.stringify(value, (_, v: unknown) => (v instanceof Error ? describeError(v) : v)) ?? String(value);
  } catch {
    return String(value);
  }
}

function describeError(e: Error): string {
  const head = `${e.name}: ${e.message}`;
  // V8 starts the stack with the same head; WebKit's stack is the frames alone.
  const stack = e.stack ? e.stack.replace(head, "").replace(/^\n/, "") : "";
  let text = stack ? `${head}\n${stack}` : head;
  if (e.cause !== undefined) text += `\nCaused by: ${describeForLog(e.cause)}`;
  return text;
}
