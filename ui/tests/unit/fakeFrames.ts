import { expect, vi } from "vitest";

// Animation frames and element sizes under the test's control: `run` calls the frames asked for so far (those
// they ask for in turn wait for the next run), `pending` tells whether a frame loop is still asking.
export function fakeFrames() {
  let nextId = 1;
  let now = 0;
  const queue = new Map<number, FrameRequestCallback>();
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    queue.set(nextId, cb);
    return nextId++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => queue.delete(id));
  return {
    pending: () => queue.size,
    run(ms = 1000 / 60) {
      now += ms;
      const due = [...queue.values()];
      queue.clear();
      for (const cb of due) cb(now);
    },
  };
}

// Every observed element reports this size at once.
export function fakeSize(width: number, height: number): void {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: ResizeObserverCallback) {}
      observe(target: Element) {
        const entry = { target, contentRect: { width, height } } as unknown as ResizeObserverEntry;
        this.callback([entry], this);
      }
      unobserve() {}
      disconnect() {}
    },
  );
}

// A drawing's frame loop, running when called: it stops while the page is hidden, runs again when the page
// shows, and ends with its component.
export function expectFramesFollowThePage(frames: ReturnType<typeof fakeFrames>, unmount: () => void): void {
  frames.run();
  expect(frames.pending()).toBe(1);
  const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
  frames.run();
  expect(frames.pending()).toBe(0);
  hidden.mockReturnValue(false);
  document.dispatchEvent(new Event("visibilitychange"));
  expect(frames.pending()).toBe(1);
  unmount();
  expect(frames.pending()).toBe(0);
}
