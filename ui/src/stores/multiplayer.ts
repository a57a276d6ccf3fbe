import { defineStore } from "pinia";
import { ref } from "vue";

import { call } from "../commands";
import { describeForLog } from "../errors";
import { listen, type UnlistenFn } from "../ipc";

export type SessionState =
  | "waiting"
  | "host-scanning"
  | "host-starting"
  | "host-ok"
  | "guest-connecting"
  | "guest-starting"
  | "guest-ok"
  | "exception"
  | "unknown";

const STATES: SessionState[] = [
  "waiting",
  "host-scanning",
  "host-starting",
  "host-ok",
  "guest-connecting",
  "guest-starting",
  "guest-ok",
  "exception",
];

// The library's events carry the state's number; the back end's session record carries its name.
export function sessionStateName(n: unknown): SessionState {
  if (typeof n === "string") return (STATES as string[]).includes(n) ? (n as SessionState) : "unknown";
  return typeof n === "number" && Number.isInteger(n) && n >= 0 && n < STATES.length ? STATES[n] : "unknown";
}

interface SessionEvent {
  sequence: number;
  type: number;
  payload: Record<string, unknown>;
}

export const useMultiplayerStore = defineStore("multiplayer", () => {
  const state = ref<SessionState>("waiting");
  const roomCode = ref<string | null>(null);
  const players = ref<unknown[]>([]);
  const peers = ref<unknown[]>([]);
  const url = ref<string | null>(null);
  const fault = ref<{ code: unknown; message: string } | null>(null);

  // One refresh at a time; one asked for while another runs is not dropped but runs once more afterwards (any
  // number of such requests make one run), since the running one may have read the state before the event
  // that asked for the new one, and that event's state would otherwise never be shown.
  let running: Promise<void> | null = null;
  let again = false;
  function refresh(): Promise<void> {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      try {
        do {
          again = false;
          await refreshOnce();
        } while (again);
      } finally {
        // In the same step as the last look at `again`: a request can fall between the two.
        running = null;
      }
    })();
    return running;
  }

  async function refreshOnce(): Promise<void> {
    try {
      const s = (await call("plugin:multiplayer|cmd_get_session_state")) as {
        state?: unknown;
        room_code?: string | null;
        detail?: { profiles?: unknown[]; url?: string | null; error?: { code: unknown; message: string } | null };
      };
      state.value = sessionStateName(s.state);
      roomCode.value = s.room_code ?? null;
      players.value = s.detail?.profiles ?? [];
      url.value = s.detail?.url ?? null;
      fault.value = s.detail?.error ?? null;
      try {
        peers.value = await call("plugin:multiplayer|cmd_query_peers");
      } catch {
        peers.value = [];
      }
    } catch (e) {
      console.error(`Could not read the state of the multiplayer session: ${describeForLog(e)}`);
    }
  }

  let unlisten: UnlistenFn | null = null;
  async function init(): Promise<void> {
    if (unlisten) return;
    unlisten = await listen<SessionEvent>("tovel-varnel://event", ({ payload: e }) => {
      const p = e.payload ?? {};
      if (e.type === 0) state.value = sessionStateName(p.state);
      else if (e.type === 3) roomCode.value = (p.room as string) ?? null;
      else if (e.type === 4) url.value = (p.url as string) ?? null;
      else if (e.type === 5) {
        fault.value = { code: p.code, message: typeof p.message === "string" ? p.message : "" };
        state.value = "exception";
        return;
      }
      void refresh();
    });
    await refresh();
  }

  async function createRoom(playerName: string): Promise<void> {
    await call("plugin:multiplayer|cmd_create_room", { playerName }).catch((e: unknown) =>
      console.error(`Could not open a room: ${describeForLog(e)}`),
    );
    await refresh();
  }

  async function joinRoom(code: string, playerName: string): Promise<void> {
    await call("plugin:multiplayer|cmd_join_room", { roomCode: code.trim(), playerName }).catch((e: unknown) =>
      console.error(`Could not join the room: ${describeForLog(e)}`),
    );
    await refresh();
  }

  async function leaveRoom(): Promise<void> {
    await call("plugin:multiplayer|cmd_leave_room").catch((e: unknown) =>
      console.error(`Could not leave the room: ${describeForLog(e)}`),
    );
    state.value = "waiting";
    roomCode.value = null;
    players.value = [];
    peers.value = [];
    url.value = null;
    fault.value = null;
  }

  return { state, roomCode, players, peers, url, fault, init, refresh, createRoom, joinRoom, leaveRoom };
});
