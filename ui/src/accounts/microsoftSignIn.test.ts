import { describe, expect, it } from "vitest";

import { authorizeUrl, codeFromCallback, newState, REDIRECT_URI } from "./microsoftSignIn";

describe("browser sign-in", () => {
  const state = "0123456789abcdef0123456789abcdef";

  it("puts the redirect address, scope and state into the authorisation address", () => {
    const url = new URL(authorizeUrl(state, "client", "https://login.example.test/"));
    expect(url.origin + url.pathname).toBe("https://login.example.test/consumers/oauth2/v2.0/authorize");
    expect(Object.fromEntries(url.searchParams)).toEqual({
      client_id: "client",
      response_type: "code",
      redirect_uri: REDIRECT_URI,
      response_mode: "query",
      prompt: "select_account",
      scope: "XboxLive.signin offline_access",
      state,
    });
    expect(authorizeUrl(state, "client", "http://127.0.0.1:9")).toContain("redirect_uri=tovel-launcher%3A%2F%2Foauth2%2Fmicrosoft%2Fcallback");
  });

  it("makes a fresh 128-bit state each time", () => {
    const a = newState();
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(newState()).not.toBe(a);
  });

  it.each([
    ["the right state", [`${REDIRECT_URI}?code=abc&state=${state}`], "abc"],
    ["a code with reserved characters", [`${REDIRECT_URI}?code=M.a%26b%3D%2B%25&state=${state}`], "M.a&b=+%"],
    ["the right one after a wrong one", [`${REDIRECT_URI}?code=bad&state=x`, `${REDIRECT_URI}?code=ok&state=${state}`], "ok"],
    ["a wrong state", [`${REDIRECT_URI}?code=abc&state=${state}0`], null],
    ["no state", [`${REDIRECT_URI}?code=abc`], null],
    ["another path", [`tovel-launcher://oauth2/other/callback?code=abc&state=${state}`], null],
    ["another scheme", [`https://oauth2/microsoft/callback?code=abc&state=${state}`], null],
    ["no code", [`${REDIRECT_URI}?error=access_denied&state=${state}`], null],
    ["not an address", ["::::"], null],
  ])("takes the code of a callback with %s", (_, addresses, code) => {
    expect(codeFromCallback(addresses, state)).toBe(code);
  });

  it("accepts nothing before a state was made", () => {
    expect(codeFromCallback([`${REDIRECT_URI}?code=abc&state=`], "")).toBeNull();
  });
});
