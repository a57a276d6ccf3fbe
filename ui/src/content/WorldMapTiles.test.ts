// @vitest-environment happy-dom
import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";

import { fakeFrames } from "../../tests/unit/fakeFrames";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { renderTile } from "./mapTiles";
import WorldMap from "./WorldMap.vue";

vi.mock("./mapTiles", () => ({ renderTile: vi.fn() }));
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
    const map = mount(WorldMap, {
      props: { instanceId: "Mapped", folderName: "world" },
      global: { plugins: [createCatalogue()], components: { AppIcon } },
    });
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
});
