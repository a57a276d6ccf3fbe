import type { GameProfile, YggdrasilAccount } from "../types";

// One authentication server may be written several ways: "https://Example.com/api/" and
// "https://example.com/api" are the same server. Two roots name one server when their host (with its port) and
// path agree, host case and trailing slashes aside; the scheme, query and fragment do not tell servers apart.
export function serverKey(apiRoot: string): string {
  const text = apiRoot.trim();
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`);
  } catch {
    return text.replace(/\/+$/, "").toLowerCase();
  }
  return url.host + url.pathname.replace(/\/+$/, "");
}

export function sameServer(a: string, b: string): boolean {
  return serverKey(a) === serverKey(b);
}

// A profile already stored for this server, under the same name and id, cannot be added a second time.
export function profileAlreadyAdded(
  accounts: readonly YggdrasilAccount[],
  apiRoot: string,
  profile: Pick<GameProfile, "id" | "name">,
): boolean {
  return accounts.some(
    (a) => a.profile.id === profile.id && a.profile.name === profile.name && sameServer(a.api_root, apiRoot),
  );
}
