// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";

import { fakeFrames } from "../../tests/unit/fakeFrames";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { listRegions, renderTile } from "./mapTiles";
import WorldMap from "./WorldMap.vue";

// The loader itself runs; only the back end's answers are the test's.
vi.mock("./mapTiles", async (original) => ({
  ...(await original<typeof import("./mapTiles")>()),
  renderTile: vi.fn(),
  listRegions: vi.fn(),
}));
const FULL_REGION = Array<number>(32).fill(0xffffffff);
const mountMap = (props: Record<string, unknown> = {}) =>
  mount(WorldMap, {
    props: { instanceId: "Mapped", folderName: "world", ...props },
    global: { plugins: [createCatalogue()], components: { AppIcon } },
  });
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("world map", () => {
  it("asks for no tiles while the view moves, and for the next ones once it holds still", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fakeFrames();
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 512, 256));
    const reported = vi.spyOn(console, "error").mockImplementation(() => {});
    // The first tile fails (nothing to decode); the ones after it never come back.
    vi.mocked(renderTile)
      .mockRejectedValueOnce({ kind: "WorldMap", message: "no region here" })
      .mockReturnValue(new Promise(() => {}));
    // The four regions around the middle hold every chunk: every tile in view holds something.
    vi.mocked(listRegions).mockResolvedValue(
      [-1, 0].flatMap((x) => [-1, 0].map((z) => ({ x, z, rows: FULL_REGION }))),
    );
    const map = mountMap();
    expect(renderTile).toHaveBeenCalledTimes(1);

    // A drag, begun before the first answer: that answer comes, and nothing more is asked while the map moves.
    const viewport = map.find(".viewport").element;
    const pointer = (type: string, x: number) => viewport.dispatchEvent(new PointerEvent(type, { button: 0, pointerId: 1, clientX: x, clientY: 100 }));
    pointer("pointerdown", 200);
    for (let step = 1; step <= 5; step++) {
      pointer("pointermove", 200 - step * 10);
      await flushPromises();
      vi.advanceTimersByTime(30);
    }
    expect(renderTile).toHaveBeenCalledTimes(1);
    expect(reported).toHaveBeenCalledTimes(1);

    // Held still: four at a time again, the failed tile not among them.
    vi.advanceTimersByTime(50);
    expect(renderTile).toHaveBeenCalledTimes(5);
    const asked = vi.mocked(renderTile).mock.calls.map(([, tx, tz]) => `${tx},${tz}`);
    expect(new Set(asked).size).toBe(5);
    map.unmount();
  });

  it("zoomed fully out asks only for the tiles over stored chunks", async () => {
    fakeFrames();
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 540, 340));
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Every tile fails at once, so that nothing but the map's choice limits what it asks for.
    vi.mocked(renderTile).mockReset().mockRejectedValue({ kind: "WorldMap", message: "unreadable" });
    // A world explored in region (0, 0) alone; the map shows 56 by 35 tiles of 64 blocks.
    vi.mocked(listRegions).mockReset().mockResolvedValue([{ x: 0, z: 0, rows: FULL_REGION }]);
    const map = mountMap({ minScale: 0.15, maxScale: 0.15 });
    for (let i = 0; i < 50; i++) await flushPromises();
    const asked = vi.mocked(renderTile).mock.calls.map(([, tx, tz]) => [tx, tz]);
    // The middle first, asked before the list came; then the 64 tiles of the region, none twice.
    expect(asked[0]).toEqual([-1, -1]);
    expect(asked).toHaveLength(65);
    expect(new Set(asked.map(String)).size).toBe(65);
    expect(asked.slice(1).every(([tx, tz]) => tx >= 0 && tx < 8 && tz >= 0 && tz < 8)).toBe(true);
    expect(listRegions).toHaveBeenCalledWith(expect.objectContaining({ instanceId: "Mapped", folderName: "world" }));
    map.unmount();
  });
});
