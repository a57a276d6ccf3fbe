import type { Account, Accounts } from "../types";

// The account that becomes current when none is (after an addition, after a deletion, when the accounts page
// opens): the first Microsoft account, else the first offline one, else the first Yggdrasil one. Every caller
// uses this one order, so the footer and the accounts page never disagree about which account is chosen.
export function nextAccount(lists: Accounts): Account | null {
  if (lists.microsoft[0]) return { type: "Microsoft", data: lists.microsoft[0] };
  if (lists.offline[0]) return { type: "Offline", data: lists.offline[0] };
  if (lists.yggdrasil[0]) return { type: "Yggdrasil", data: lists.yggdrasil[0] };
  return null;
}

// Every account in the one order above.
export function allAccounts(lists: Accounts): Account[] {
  return [
    ...lists.microsoft.map((data): Account => ({ type: "Microsoft", data })),
    ...lists.offline.map((data): Account => ({ type: "Offline", data })),
    ...lists.yggdrasil.map((data): Account => ({ type: "Yggdrasil", data })),
  ];
}

// What tells two stored accounts apart: a Yggdrasil profile may be stored once per server, so its own
// identifier names it; the others are named by their profile's UUID.
export function accountKey(account: Account): string {
  switch (account.type) {
    case "Microsoft":
      return `Microsoft:${account.data.profile.uuid}`;
    case "Offline":
      return `Offline:${account.data.uuid}`;
    case "Yggdrasil":
      return `Yggdrasil:${account.data.identifier}`;
  }
}
