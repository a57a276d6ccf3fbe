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
