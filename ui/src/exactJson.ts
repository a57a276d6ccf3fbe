// JSON as the launcher writes it, read and written without rounding its integers. The back end's records hold
// unsigned 64-bit integers (a sign-in's expiry saturated at 18446744073709551615, a size or a window width a
// hand-edited file set past 2^53); JSON.parse makes every number a double and would hand the back end another
// value on the next save, or one past the 64-bit range that it refuses. Here an integer the page cannot hold
// exactly as a number becomes a bigint, and a bigint is written back as its digits.

// Sixteen digits in a row are the least an integer past 2^53 has: a text without them reads as JSON.parse
// reads it, at its speed.
const LONG_DIGITS = /\d{16}/;

export function parseExact(text: string): unknown {
  if (!LONG_DIGITS.test(text)) return JSON.parse(text);
  return new ExactReader(text).document();
}

const SPACE = /[ \t\n\r]*/y;
// Control characters may not stand raw in a JSON text.
// eslint-disable-next-line no-control-regex
const STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMBER = /-?(?:0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;

class ExactReader {
  private at = 0;
  constructor(private readonly text: string) {}

  document(): unknown {
    const value = this.value();
    this.space();
    if (this.at !== this.text.length) this.fail();
    return value;
  }

  private fail(): never {
    throw new SyntaxError(`Unexpected JSON at position ${this.at}`);
  }

  private space(): void {
    SPACE.lastIndex = this.at;
    SPACE.exec(this.text);
    this.at = SPACE.lastIndex;
  }

  private match(pattern: RegExp): RegExpExecArray | null {
    pattern.lastIndex = this.at;
    const m = pattern.exec(this.text);
    if (m) this.at = pattern.lastIndex;
    return m;
  }

  private string(): string {
    const m = this.match(STRING);
    if (!m) this.fail();
    return JSON.parse(m[0]) as string;
  }

  private value(): unknown {
    this.space();
    const c = this.text[this.at];
    if (c === "{") return this.object();
    if (c === "[") return this.array();
    if (c === '"') return this.string();
    for (const [word, value] of [["true", true], ["false", false], ["null", null]] as const) {
      if (this.text.startsWith(word, this.at)) {
        this.at += word.length;
        return value;
      }
    }
    const m = this.match(NUMBER);
    if (!m) this.fail();
    const n = Number(m[0]);
    return m[1] === undefined && m[2] === undefined && !Number.isSafeInteger(n) ? BigInt(m[0]) : n;
  }

  private object(): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    this.at++;
    this.space();
    if (this.text[this.at] === "}") {
      this.at++;
      return out;
    }
    for (;;) {
      this.space();
      const key = this.string();
      this.space();
      if (this.text[this.at++] !== ":") this.fail();
      // As JSON.parse does: a key "__proto__" is a key like any other, not the object's prototype.
      Object.defineProperty(out, key, { value: this.value(), enumerable: true, writable: true, configurable: true });
      this.space();
      const next = this.text[this.at++];
      if (next === "}") return out;
      if (next !== ",") this.fail();
    }
  }

  private array(): unknown[] {
    const out: unknown[] = [];
    this.at++;
    this.space();
    if (this.text[this.at] === "]") {
      this.at++;
      return out;
    }
    for (;;) {
      out.push(this.value());
      this.space();
      const next = this.text[this.at++];
      if (next === "]") return out;
      if (next !== ",") this.fail();
    }
  }
}

// JSON.stringify's text, with each bigint written as its digits (JSON.stringify refuses them).
export function stringifyExact(value: unknown): string {
  try {
    return JSON.stringify(value);
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
  }
  return write(value, "") ?? "null";
}

function write(value: unknown, key: string): string | undefined {
  if (value !== null && typeof value === "object" && typeof (value as { toJSON?: unknown }).toJSON === "function") {
    value = (value as { toJSON(key: string): unknown }).toJSON(key);
  }
  switch (typeof value) {
    case "bigint":
      return value.toString();
    case "string":
    case "number":
    case "boolean":
      return JSON.stringify(value);
    case "object":
      if (value === null) return "null";
      if (Array.isArray(value)) return `[${value.map((v, i) => write(v, String(i)) ?? "null").join(",")}]`;
      return `{${Object.entries(value)
        .flatMap(([k, v]) => {
          const text = write(v, k);
          return text === undefined ? [] : [`${JSON.stringify(k)}:${text}`];
        })
        .join(",")}}`;
    default:
      return undefined;
  }
}

// A plain copy of a record by way of its JSON text (a reactive proxy's too), big integers and all.
export function exactCopy<T>(value: T): T {
  return parseExact(stringifyExact(value)) as T;
}
