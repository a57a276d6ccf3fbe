import type { Translate } from "../i18n";
import type { Account } from "../types";

// The line under an account's name that says what kind it is; a Yggdrasil account names its server when the
// server gave a name.
export function accountTypeLabel(account: Account, t: Translate, serverName: (apiRoot: string) => string | null): string {
  switch (account.type) {
    case "Microsoft":
      return t("accounts.types.microsoft");
    case "Offline":
      return t("accounts.types.offline");
    case "Yggdrasil":
      return t("accounts.types.yggdrasil", { server: serverName(account.data.api_root) ?? "Yggdrasil" });
  }
}

// The kind in a word, for narrow rows and short facts: Microsoft, offline, or the Yggdrasil server's own name.
export function accountKindLabel(account: Account, t: Translate, serverName: (apiRoot: string) => string | null): string {
  if (account.type === "Microsoft") return t("accounts.add.tabs.microsoft");
  if (account.type === "Offline") return t("accounts.add.tabs.offline");
  return serverName(account.data.api_root) ?? t("accounts.add.tabs.yggdrasil");
}
