// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { Account } from "../types";
import AccountAvatar from "./AccountAvatar.vue";
import { defaultSkinUrl, drawHead, loadImage } from "./skins";

vi.mock("./skins", async (original) => ({
  ...(await original<typeof import("./skins")>()),
  loadImage: vi.fn(),
  drawHead: vi.fn(),
}));

const offline = (name: string, skin: string | null): Account => ({
  type: "Offline",
  data: { name, uuid: "00000000-0000-0000-0000-000000000000", skin },
});

// Pictures the test hands out (or refuses) when it likes, by address.
const pending = new Map<string, { resolve: (p: HTMLImageElement) => void; reject: (e: unknown) => void }>();
const picture = (url: string) => ({ url, width: 64 }) as unknown as HTMLImageElement;
const drawn = () => vi.mocked(drawHead).mock.calls.map(([, p, size]) => [(p as unknown as { url: string }).url, size]);
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  pending.clear();
  vi.mocked(drawHead).mockClear();
  vi.mocked(loadImage).mockImplementation(
    (url) => new Promise((resolve, reject) => pending.set(url, { resolve, reject })),
  );
  HTMLCanvasElement.prototype.getContext = (() => ({ clearRect: () => {} })) as never;
});

describe("account avatar", () => {
  it("draws only the newest skin when an older one finishes loading last", async () => {
    const w = mount(AccountAvatar, { props: { account: offline("a", "data:a"), size: 32 } });
    await settle();
    await w.setProps({ account: offline("b", "data:b"), size: 48 });
    await settle();
    pending.get("data:b")!.resolve(picture("data:b"));
    await settle();
    pending.get("data:a")!.resolve(picture("data:a"));
    await settle();
    expect(drawn()).toEqual([["data:b", 48]]);
    expect(w.attributes("aria-label")).toBe("b");
  });

  it("shows the default face when the account's own skin cannot be loaded", async () => {
    mount(AccountAvatar, { props: { account: offline("a", "https://gone.example/skin.png"), size: 32 } });
    await settle();
    pending.get("https://gone.example/skin.png")!.reject(new Error("404"));
    await settle();
    const fallback = defaultSkinUrl("alex-slim");
    pending.get(fallback)!.resolve(picture(fallback));
    await settle();
    expect(drawn()).toEqual([[fallback, 32]]);
  });
});
