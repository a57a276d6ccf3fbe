// The interface's only road to the back end: commands, per-call channels, events and local file URLs.
//
// Two transports carry the same calls:
// - in the launcher's window, the web view's script message handler `tovel` (answers, channel messages and
//   events come back in one ordered stream through `window.__TOVEL_IPC__.receive`);
// - in a browser, the launcher's bridge (`tovel-launcher --bridge`): POST /ipc and the event stream /events,
//   authorised by the token the page was opened with (`/#token=...`, kept in this tab's session storage).

import { describeForLog } from "./errors";
import { parseExact, stringifyExact } from "./exactJson";

export type UnlistenFn = () => void;

// The arguments of the commands this file sends itself (the event plugin's and the media address). The command
// map stands above this file, so commands.ts holds them against it.
export interface TransportCommandArgs {
  "plugin:event|listen": { event: string; handler: number };
  "plugin:event|unlisten": { event: string; eventId: number };
  "plugin:event|emit": { event: string; payload: unknown };
  "plugin:webview|media_address": { path: string };
}

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

// A message of the shell's stream: the answer of a call, a channel message or an event.
export type Incoming =
  | { reply: number; ok: unknown }
  | { reply: number; err: unknown }
  | { channel: number; message: unknown }
  | { event: string; payload: unknown };

export interface Transport {
  // Sends one call; its answer comes back through `deliver`.
  send(id: number, cmd: string, args: Record<string, unknown>): void;
  // Where this transport hands incoming messages, in the order they were sent.
  deliver: (messages: Incoming[] | string) => void;
}

let nextId = 1;
const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
const channels = new Map<number, Channel<unknown>>();
const listeners = new Map<string, Map<number, (m: EventMessage<unknown>) => void>>();

// A progress channel for one call: pass it as an argument, receive its messages in order.
export class Channel<T = unknown> {
  readonly id = nextId++;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this as Channel<unknown>);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

// Each message is handled on its own: a handler that throws is reported and the rest of the batch still arrives.
// The window hands each batch over as JSON text, read here without rounding its integers (exactJson.ts).
function receive(batch: Incoming[] | string): void {
  let messages: Incoming[];
  try {
    messages = typeof batch === "string" ? (parseExact(batch) as Incoming[]) : batch;
  } catch (e) {
    console.error(`A batch of messages from the launcher could not be read: ${describeForLog(e)}`);
    return;
  }
  for (const m of messages) {
    try {
      handle(m);
    } catch (e) {
      console.error(`A handler of a message from the launcher failed: ${describeForLog(e)}`);
    }
  }
}

function handle(m: Incoming): void {
  if ("reply" in m) {
    const call = pending.get(m.reply);
    if (!call) return;
    pending.delete(m.reply);
    if ("ok" in m) call.resolve(m.ok);
    else call.reject(m.err);
  } else if ("channel" in m) {
    channels.get(m.channel)?.onmessage(m.message);
  } else {
    const handlers = listeners.get(m.event);
    if (!handlers) return;
    for (const [id, handler] of [...handlers]) {
      try {
        handler({ event: m.event, id, payload: m.payload });
      } catch (e) {
        console.error(`A listener of ${m.event} failed: ${describeForLog(e)}`);
      }
    }
  }
}

function channelsIn(args: Record<string, unknown>): Channel<unknown>[] {
  return Object.values(args).filter((v): v is Channel<unknown> => v instanceof Channel);
}

let transport: Transport | null = null;

export function setTransport(t: Transport): void {
  t.deliver = receive;
  transport = t;
}

function currentTransport(): Transport {
  if (!transport) setTransport(detectTransport());
  return transport!;
}

// Calls `plugin:<plugin>|<command>` with named arguments (camelCase). Rejects with the error record
// ({kind, message?}) for the launcher's errors and with a string for the shell's own.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  // A page with no way to the launcher gets a rejected call like any other failure, never a throw on the spot.
  let t: Transport;
  try {
    t = currentTransport();
  } catch (e) {
    return Promise.reject(e instanceof Error ? e : new Error(String(e)));
  }
  const id = nextId++;
  const used = channelsIn(args);
  const done = () => used.forEach((c) => channels.delete(c.id));
  return new Promise<T>((resolve, reject) => {
    pending.set(id, {
      resolve: (v) => {
        done();
        resolve(v as T);
      },
      reject: (e) => {
        done();
        reject(e);
      },
    });
    t.send(id, cmd, parseExact(stringifyExact(args)) as Record<string, unknown>);
  });
}

// The launcher's errors are records with a `kind`; the shell's own errors are plain strings.
export function isErrorRecord(e: unknown): e is { kind: string; message?: unknown } {
  return typeof e === "object" && e !== null && "kind" in e;
}

export async function listen<T>(event: string, handler: (m: EventMessage<T>) => void): Promise<UnlistenFn> {
  // The handler is in place before the shell starts sending, so an event sent right after the
  // registration (and so before its answer) is not missed.
  const id = nextId++;
  let handlers = listeners.get(event);
  if (!handlers) listeners.set(event, (handlers = new Map<number, (m: EventMessage<unknown>) => void>()));
  handlers.set(id, handler as (m: EventMessage<unknown>) => void);
  try {
    await invoke("plugin:event|listen", { event, handler: id } satisfies TransportCommandArgs["plugin:event|listen"]);
  } catch (e) {
    handlers.delete(id);
    throw e;
  }
  return () => {
    handlers.delete(id);
    void invoke("plugin:event|unlisten", { event, eventId: id } satisfies TransportCommandArgs["plugin:event|unlisten"]).catch(
      () => {},
    );
  };
}

export async function once<T>(event: string, handler: (m: EventMessage<T>) => void): Promise<UnlistenFn> {
  // The event may come before the answer to `listen` (in the same batch, ahead of it): the handler
  // runs then, and the subscription ends as soon as there is one to end.
  let fired = false;
  let unlisten: UnlistenFn | undefined;
  // eslint-disable-next-line prefer-const -- read by the handler, which may run before `listen` returns
  unlisten = await listen<T>(event, (m) => {
    if (fired) return;
    fired = true;
    unlisten?.();
    handler(m);
  });
  if (fired) unlisten();
  return unlisten;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null } satisfies TransportCommandArgs["plugin:event|emit"]);
}

// The URL under which the window shows a local file (an image or a track of the data folder, or a file the
// player picked in a dialog). Media cannot play from it directly: see `mediaAddress`.
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

// The address an <audio> element plays a local file from, with `query` (a cache-busting "t=…") appended; a
// "blob:" one is the caller's to revoke (URL.revokeObjectURL) once it is replaced.
// The web view's media player (GStreamer) reads only http, https and blob addresses, never a custom scheme. In the
// window, the shell streams a track of the music folder from a loopback server of its own, in ranges, under an
// address with a ticket for that one file; any other file (or a window that cannot stream) is fetched whole from
// the asset scheme into a Blob URL instead. In a browser the bridge serves the same files under /asset/ with
// ranges; the element sends no token, so the address carries a ticket for this one file, asked for with the
// token (never the token itself: addresses land in logs).
export async function mediaAddress(path: string, query?: string): Promise<string> {
  const suffix = (sep: string) => (query ? `${sep}${query}` : "");
  if (inWindow()) {
    try {
      const address = await invoke<string>("plugin:webview|media_address", {
        path,
      } satisfies TransportCommandArgs["plugin:webview|media_address"]);
      return address + suffix("&");
    } catch (e) {
      console.warn(`A track is loaded whole, as it cannot be streamed: ${describeForLog(e)}`);
    }
  }
  const token = inWindow() ? null : sessionStorage.getItem(BRIDGE_TOKEN_KEY);
  if (!token) {
    const res = await fetch(convertFileSrc(path) + suffix("?"));
    if (!res.ok) throw new Error(`${res.status} ${await res.text()}`);
    return URL.createObjectURL(await res.blob());
  }
  const res = await fetch(`${location.origin}/asset-ticket`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ path }),
  });
  if (!res.ok) throw new Error(`${res.status} ${await res.text()}`);
  const { ticket } = (await res.json()) as { ticket: string };
  const params = new URLSearchParams({ ticket });
  return `${location.origin}/asset/${encodeURIComponent(path)}?${params.toString()}${suffix("&")}`;
}

// --- transports -----------------------------------------------------------------------------------------------

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __TOVEL_IPC__?: { receive(messages: Incoming[] | string): void };
  }
}

export function webviewTransport(handler: MessageHandler): Transport {
  const t: Transport = {
    send: (id, cmd, args) => handler.postMessage(stringifyExact({ id, cmd, args })),
    deliver: () => {},
  };
  // The shell calls this with every batch of answers, channel messages and events, in sending order.
  window.__TOVEL_IPC__ = { receive: (messages) => t.deliver(messages) };
  return t;
}

export const BRIDGE_TOKEN_KEY = "tovel.bridgeToken";

export function bridgeTransport(base: string, token: string): Transport {
  // The stream must be open before the first call, or the first channel messages would be missed.
  const stream = new EventSource(`${base}/events?token=${encodeURIComponent(token)}`);
  // A stream refused before it ever opened (a wrong token answers 401) fails every call instead of leaving it waiting.
  const opened = new Promise<void>((resolve, reject) => {
    stream.addEventListener("open", () => resolve(), { once: true });
    stream.addEventListener("error", () => {
      if (stream.readyState === EventSource.CLOSED) {
        reject(new Error("the launcher's bridge refused its event stream (is the page's token right?)"));
      }
    });
  });
  opened.catch(() => {});
  const t: Transport = {
    send: (id, cmd, args) => {
      void opened
        .then(() =>
          fetch(`${base}/ipc`, {
            method: "POST",
            headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
            body: stringifyExact({ cmd, args }),
          }),
        )
        .then(async (res) => {
          if (!res.ok) throw new Error(`bridge answered ${res.status}: ${await res.text()}`);
          const body = parseExact(await res.text()) as { ok?: unknown; err?: unknown };
          t.deliver(["err" in body ? { reply: id, err: body.err } : { reply: id, ok: body.ok ?? null }]);
        })
        .catch((e: unknown) => t.deliver([{ reply: id, err: String(e) }]));
    },
    deliver: () => {},
  };
  stream.onmessage = (e: MessageEvent<string>) => t.deliver(`[${e.data}]`);
  return t;
}

export function detectTransport(): Transport {
  const handler = window.webkit?.messageHandlers?.tovel;
  if (handler) return webviewTransport(handler);
  const token = sessionStorage.getItem(BRIDGE_TOKEN_KEY);
  if (token) return bridgeTransport(location.origin, token);
  throw new Error("No way to reach the launcher: open this page from the launcher's window or its bridge");
}

export function inWindow(): boolean {
  return !!window.webkit?.messageHandlers?.tovel;
}
