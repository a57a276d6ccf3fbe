// The browser form of the Microsoft sign-in: the player signs in on Microsoft's page, which sends the browser
// back to tovel-launcher://oauth2/microsoft/callback?code=…; the system hands that address to the launcher as
// a deep link. Any program or web page can open such an address, so a callback counts only when it carries the
// `state` this window put into the address it opened, and arrives on the expected path.

// The client id and the identity platform's address come from the launcher's endpoint settings
// (`plugin:account|cmd_microsoft_get_browser_sign_in`): a public client id, no secret, and none built in.
export const AUTHORIZE_PATH = "/consumers/oauth2/v2.0/authorize";
export const REDIRECT_URI = "tovel-launcher://oauth2/microsoft/callback";

// 128 random bits from the system's generator, as 32 hexadecimal digits.
export function newState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function authorizeUrl(state: string, clientId: string, loginHost: string): string {
  const query = [
    ["client_id", clientId],
    ["response_type", "code"],
    ["redirect_uri", REDIRECT_URI],
    ["response_mode", "query"],
    ["prompt", "select_account"],
    ["scope", "XboxLive.signin offline_access"],
    ["state", state],
  ]
    .map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
    .join("&");
  return `${loginHost.replace(/\/+$/, "")}${AUTHORIZE_PATH}?${query}`;
}

// The authorisation code of the first address that is our callback with `state`; null when none is.
export function codeFromCallback(addresses: readonly string[], state: string): string | null {
  if (!state) return null;
  for (const address of addresses) {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      continue;
    }
    // A custom scheme's address keeps its "host" inside the path for some parsers: compare the text before "?".
    const target = address.split(/[?#]/, 1)[0].replace(/\/+$/, "");
    if (target.toLowerCase() !== REDIRECT_URI) continue;
    if (url.searchParams.get("state") !== state) continue;
    const code = url.searchParams.get("code");
    if (code) return code;
  }
  return null;
}
