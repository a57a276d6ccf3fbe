import { describe, expect, it } from "vitest";

import type { Accounts, MicrosoftAccount, OfflineAccount, YggdrasilAccount } from "../types";
import { nextAccount } from "./accountOrder";

const ms = (n: string) => ({ profile: { profile_name: n, uuid: n } }) as MicrosoftAccount;
const off = (n: string) => ({ name: n, uuid: n, skin: null }) as OfflineAccount;
const ygg = (n: string) => ({ identifier: n }) as YggdrasilAccount;

describe("the next current account", () => {
  it.each<[string, Accounts, string | null, unknown]>([
    ["Microsoft before the others", { microsoft: [ms("m1"), ms("m2")], offline: [off("o")], yggdrasil: [ygg("y")] }, "Microsoft", ms("m1")],
    ["offline before Yggdrasil", { microsoft: [], offline: [off("o1"), off("o2")], yggdrasil: [ygg("y")] }, "Offline", off("o1")],
    ["Yggdrasil last", { microsoft: [], offline: [], yggdrasil: [ygg("y1"), ygg("y2")] }, "Yggdrasil", ygg("y1")],
    ["none without accounts", { microsoft: [], offline: [], yggdrasil: [] }, null, undefined],
  ])("%s", (_, lists, type, data) => {
    const next = nextAccount(lists);
    expect(next?.type ?? null).toBe(type);
    expect(next?.data).toEqual(data);
  });
});
