// What a failed command rejects with: the launcher's error record, or the shell's own text (unknown command,
// command not allowed, bad arguments, transport failure).
export type CommandError = string | { kind: string; message?: unknown };

export function isCommandError(e: unknown): e is CommandError {
  return typeof e === "string" || (typeof e === "object" && e !== null && typeof (e as { kind?: unknown }).kind === "string");
}

// The text a view shows for an error: the record's message, else the record or value as text.
export function errorText(e: unknown): string {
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
