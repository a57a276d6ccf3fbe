// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useMultiplayerStore } from "../../src/stores/multiplayer";
import { fakeShell, settle } from "./fakeShell";

beforeEach(() => setActivePinia(createPinia()));
afterEach(() => vi.restoreAllMocks());

// Session states as the back end answers them, each released by the test when it wants.
function slowSession() {
  const pending: ((answer: unknown) => void)[] = [];
  const shell = fakeShell({
    "plugin:multiplayer|cmd_get_session_state": () => new Promise((resolve) => pending.push(resolve)),
    "plugin:multiplayer|cmd_query_peers": () => [],
  });
  const answer = async (state: number, room_code: string | null = null) => {
    await settle();
    pending.shift()!({ state, room_code, detail: { profiles: [] } });
    await settle();
  };
  const reads = () => shell.names().filter((n) => n.endsWith("cmd_get_session_state")).length;
  return { answer, reads };
}

describe("multiplayer session refresh", () => {
  it("runs once more after a refresh asked for while one ran, so the last state is shown", async () => {
    const { answer, reads } = slowSession();
    const store = useMultiplayerStore();
    const first = store.refresh();
    // Two more requests while the first one waits (say two events in a row): one more run covers both.
    const second = store.refresh();
    const third = store.refresh();
    await answer(1); // the first read, taken before the host became ready
    expect(reads()).toBe(2);
    await answer(3, "U/0000-0000-0000-0000");
    await Promise.all([first, second, third]);
    expect(reads()).toBe(2);
    expect(store.state).toBe("host-ok");
    expect(store.roomCode).toBe("U/0000-0000-0000-0000");
  });

  it("does not overlap itself and starts afresh once done", async () => {
    const { answer, reads } = slowSession();
    const store = useMultiplayerStore();
    const first = store.refresh();
    await settle();
    expect(reads()).toBe(1);
    await answer(6);
    await first;
    expect(store.state).toBe("guest-ok");
    const next = store.refresh();
    await answer(0);
    await next;
    expect(reads()).toBe(2);
    expect(store.state).toBe("waiting");
  });
});

describe("multiplayer failures", () => {
  const refused = () => Promise.reject({ kind: "Network", message: "connection refused" });
  it.each([
    ["reading the session", "plugin:multiplayer|cmd_get_session_state", (s: Store) => s.refresh(), "Could not read the state of the multiplayer session"],
    ["opening a room", "plugin:multiplayer|cmd_create_room", (s: Store) => s.createRoom("Steve"), "Could not open a room"],
    ["joining a room", "plugin:multiplayer|cmd_join_room", (s: Store) => s.joinRoom("U/AAAA", "Steve"), "Could not join the room"],
    ["leaving a room", "plugin:multiplayer|cmd_leave_room", (s: Store) => s.leaveRoom(), "Could not leave the room"],
  ])("logs what failed when %s fails, with the launcher's error", async (_, failing, act, said) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    fakeShell({
      "plugin:multiplayer|cmd_get_session_state": () => ({ state: 0, room_code: null, detail: { profiles: [] } }),
      "plugin:multiplayer|cmd_query_peers": () => [],
      "plugin:multiplayer|cmd_create_room": () => null,
      "plugin:multiplayer|cmd_join_room": () => null,
      "plugin:multiplayer|cmd_leave_room": () => null,
      [failing]: refused,
    });
    await act(useMultiplayerStore());
    expect(errors).toHaveBeenCalledWith(`${said}: {"kind":"Network","message":"connection refused"}`);
  });
});

type Store = ReturnType<typeof useMultiplayerStore>;
