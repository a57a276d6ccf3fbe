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
