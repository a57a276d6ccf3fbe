import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  bridgeTransport,
  Channel,
  type Incoming,
  invoke,
  isErrorRecord,
  listen,
  once,
  setTransport,
  webviewTransport,
} from "../../src/ipc";

// A shell stand-in: records what the page sent and lets the test answer in any order.
class FakeShell {
  sent: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  deliver: (m: Incoming[] | string) => void = () => {};
  send(id: number, cmd: string, args: Record<string, unknown>): void {
    this.sent.push({ id, cmd, args });
  }
  last() {
    return this.sent[this.sent.length - 1];
  }
}

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell();
  setTransport(shell);
});

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("invoke", () => {
  it("hands channel messages over in order before the answer settles the call", async () => {
    const seen: unknown[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    const call = invoke<string>("plugin:download|cmd_spawn_download_task", { taskId: "t", channel }).then((v) => {
      seen.push(`answer ${v}`);
    });
    const { id, args } = shell.last();
    expect(args).toEqual({ taskId: "t", channel: { __channel__: channel.id } });
    shell.deliver([
      { channel: channel.id, message: 1 },
      { channel: channel.id, message: 2 },
      { reply: id, ok: "done" },
      // A message after the answer belongs to no live call any more.
      { channel: channel.id, message: 3 },
    ]);
    await call;
    expect(seen).toEqual([1, 2, "answer done"]);
  });

  it("rejects with the launcher's error record or the shell's text", async () => {
    const a = invoke("plugin:account|cmd_offline_get_account", { uuid: "x" });
    const b = invoke("plugin:clipboard-manager|read_text");
    const [ida, idb] = shell.sent.map((s) => s.id);
    shell.deliver([
      { reply: idb, err: "Command plugin:clipboard-manager|read_text not allowed by ACL" },
      { reply: ida, err: { kind: "AccountNotfound" } },
    ]);
    const ea = await a.catch((e: unknown) => e);
    const eb = await b.catch((e: unknown) => e);
    expect(ea).toEqual({ kind: "AccountNotfound" });
    expect(isErrorRecord(ea)).toBe(true);
    expect(isErrorRecord(eb)).toBe(false);
  });
});

describe("events", () => {
  it("receives an event sent before the listen answer, and nothing after unlisten", async () => {
    const got: string[][] = [];
    const pending = listen<string[]>("deep-link://new-url", (m) => got.push(m.payload));
    const { id, args } = shell.last();
    expect(args.event).toBe("deep-link://new-url");
    shell.deliver([
      { event: "deep-link://new-url", payload: ["tovel-launcher://a"] },
      { event: "other://event", payload: ["ignored"] },
      { reply: id, ok: args.handler },
    ]);
    const unlisten = await pending;
    unlisten();
    expect(shell.last().cmd).toBe("plugin:event|unlisten");
    shell.deliver([{ event: "deep-link://new-url", payload: ["tovel-launcher://b"] }]);
    expect(got).toEqual([["tovel-launcher://a"]]);
  });
});

describe("once", () => {
  it("takes an event that arrives ahead of the listen answer, once, and the rest of the batch still arrives", async () => {
    const got: string[] = [];
    const seen: number[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    const call = invoke("plugin:download|cmd_spawn_download_task", { channel });
    const callId = shell.last().id;
    const pending = once<string>("download://done", (m) => got.push(m.payload));
    const { id, args } = shell.last();
    shell.deliver([
      { event: "download://done", payload: "first" },
      { event: "download://done", payload: "second" },
      { reply: id, ok: args.handler },
      { channel: channel.id, message: 1 },
      { reply: callId, ok: null },
    ]);
    await pending;
    await call;
    expect(got).toEqual(["first"]);
    expect(seen).toEqual([1]);
    // The subscription ended once the shell had answered it.
    expect(shell.last()).toMatchObject({ cmd: "plugin:event|unlisten", args: { eventId: args.handler } });
    shell.deliver([{ event: "download://done", payload: "third" }]);
    expect(got).toEqual(["first"]);
  });

  it("keeps the batch going when a handler throws", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: string[] = [];
    const a = listen<string>("x://e", () => {
      throw new Error("handler failed");
    });
    const ida = shell.last();
    const b = listen<string>("x://e", (m) => got.push(m.payload));
    const idb = shell.last();
    shell.deliver([
      { reply: ida.id, ok: ida.args.handler },
      { reply: idb.id, ok: idb.args.handler },
      { event: "x://e", payload: "reached" },
    ]);
    await a;
    await b;
    expect(got).toEqual(["reached"]);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe("bridge transport", () => {
  class RefusedStream extends EventTarget {
    static readonly CLOSED = 2;
    readyState = 0;
    onmessage: ((e: MessageEvent<string>) => void) | null = null;
    constructor(readonly url: string) {
      super();
      // What a browser does with an answer of 401: the stream fails and stays closed.
      setTimeout(() => {
        this.readyState = RefusedStream.CLOSED;
        this.dispatchEvent(new Event("error"));
      }, 0);
    }
  }
  afterEach(() => vi.unstubAllGlobals());

  it("fails calls with a clear error when the event stream is refused", async () => {
    vi.stubGlobal("EventSource", RefusedStream);
    const fetched = vi.fn();
    vi.stubGlobal("fetch", fetched);
    setTransport(bridgeTransport("http://127.0.0.1:1", "wrong"));
    const e = await invoke("plugin:app|version").catch((err: unknown) => err);
    expect(String(e)).toContain("refused its event stream");
    expect(fetched).not.toHaveBeenCalled();
  });
});

describe("web view transport", () => {
  it("posts JSON text to the message handler and takes batches through the page's receiver", async () => {
    const posted: string[] = [];
    (globalThis as { window?: unknown }).window = globalThis;
    setTransport(webviewTransport({ postMessage: (m) => posted.push(m) }));
    const call = invoke<number>("plugin:app|version");
    const message = JSON.parse(posted[0]) as { id: number; cmd: string; args: unknown };
    expect(message).toMatchObject({ cmd: "plugin:app|version", args: {} });
    window.__TOVEL_IPC__!.receive([{ reply: message.id, ok: 7 }]);
    expect(await call).toBe(7);
    await tick();
  });

  it("keeps the configuration's 64-bit integers exact both ways", async () => {
    const posted: string[] = [];
    (globalThis as { window?: unknown }).window = globalThis;
    setTransport(webviewTransport({ postMessage: (m) => posted.push(m) }));
    const load = invoke<{ expires_at: bigint; width: number }>("plugin:config|cmd_load_config_file");
    const { id } = JSON.parse(posted[0]) as { id: number };
    // The shell hands a batch over as JSON text.
    window.__TOVEL_IPC__!.receive(`[{"reply":${id},"ok":{"expires_at":18446744073709551615,"width":854}}]`);
    const config = await load;
    expect(config).toEqual({ expires_at: 18446744073709551615n, width: 854 });
    void invoke("plugin:config|cmd_save_config", { config });
    expect(posted[1]).toContain('"config":{"expires_at":18446744073709551615,"width":854}');
  });
});

describe("bridge transport, answering", () => {
  class OpenStream extends EventTarget {
    static readonly CLOSED = 2;
    static last: OpenStream;
    readyState = 1;
    onmessage: ((e: MessageEvent<string>) => void) | null = null;
    constructor(readonly url: string) {
      super();
      OpenStream.last = this;
      setTimeout(() => this.dispatchEvent(new Event("open")), 0);
    }
  }
  afterEach(() => vi.unstubAllGlobals());

  it("keeps 64-bit integers exact in answers, requests and events", async () => {
    vi.stubGlobal("EventSource", OpenStream);
    const bodies: string[] = [];
    vi.stubGlobal("fetch", (_: string, init: { body: string }) => {
      bodies.push(init.body);
      return Promise.resolve(new Response('{"ok":{"max_download_speed":9223372036854775808}}'));
    });
    setTransport(bridgeTransport("http://127.0.0.1:1", "token"));
    const answer = await invoke("plugin:config|cmd_load_config_file");
    expect(answer).toEqual({ max_download_speed: 9223372036854775808n });
    await invoke("plugin:config|cmd_save_config", { config: answer });
    expect(bodies[1]).toBe('{"cmd":"plugin:config|cmd_save_config","args":{"config":{"max_download_speed":9223372036854775808}}}');
    const got: unknown[] = [];
    const listening = listen("x://e", (m) => got.push(m.payload));
    await tick();
    await listening.catch(() => {});
    OpenStream.last.onmessage!(new MessageEvent("message", { data: '{"event":"x://e","payload":18446744073709551615}' }));
    expect(got).toEqual([18446744073709551615n]);
  });
});
