import { describe, expect, it } from "vitest";

import { parseExact, stringifyExact } from "./exactJson";

describe("exact JSON", () => {
  it.each([
    // The largest unsigned 64-bit integer, a sign-in's saturated expiry, and the first integer past 2^53.
    ['{"expires_at":18446744073709551615}', { expires_at: 18446744073709551615n }],
    ['{"width":9223372036854775808}', { width: 9223372036854775808n }],
    ["[9007199254740993,-9007199254740993]", [9007199254740993n, -9007199254740993n]],
    // What a number holds exactly stays a number, and a long run of digits inside a text stays text.
    ["[9007199254740991,1.5,1e300,0]", [9007199254740991, 1.5, 1e300, 0]],
    ['{"sha1":"12345678901234567890","n":[true,false,null,{}],"s":"\\u00e9\\"x"}', { sha1: "12345678901234567890", n: [true, false, null, {}], s: 'é"x' }],
    ['  { "a" : [ 1 , 12345678901234567890 ] }  ', { a: [1, 12345678901234567890n] }],
  ])("reads %s exactly", (text, value) => {
    expect(parseExact(text)).toEqual(value);
    expect(parseExact(stringifyExact(value))).toEqual(value);
  });

  it("writes each big integer as its digits, and everything else as JSON.stringify does", () => {
    const value = { config: { expires_at: 18446744073709551615n, gone: undefined, list: [1, undefined, "a"] }, at: { toJSON: () => ({ c: 7 }) } };
    expect(stringifyExact(value)).toBe('{"config":{"expires_at":18446744073709551615,"list":[1,null,"a"]},"at":{"c":7}}');
    expect(stringifyExact({ a: 1, b: ["x"] })).toBe(JSON.stringify({ a: 1, b: ["x"] }));
  });

  it.each(['{"a":12345678901234567890', "[12345678901234567890,]", '{"a" 12345678901234567890}', "12345678901234567890 x", "01234567890123456789"])(
    "refuses %s as JSON.parse would",
    (text) => {
      expect(() => parseExact(text)).toThrow(SyntaxError);
    },
  );

  it("keeps a key named __proto__ as a key", () => {
    const value = parseExact('{"__proto__":{"polluted":12345678901234567890}}') as Record<string, unknown>;
    expect(Object.keys(value)).toEqual(["__proto__"]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
  });
});
