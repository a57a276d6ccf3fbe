import { type Incoming, setTransport, type Transport } from "../../src/ipc";

// `send` puts a message on a channel argument of the call, ahead of the answer.
export type Handler = (args: Record<string, unknown>, send: (channel: unknown, message: unknown) => void) => unknown;

// A stand-in for the launcher's shell: answers each command from `handlers` (a thrown value or a rejected
// promise becomes the command's error) and records every call in order.
export function fakeShell(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const t: Transport = {
    send(id, cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      const answer = (m: Incoming) => t.deliver([m]);
      queueMicrotask(() => {
        if (!handler) return answer({ reply: id, err: `Command ${cmd} not found` });
        Promise.resolve()
          .then(() =>
            handler(args, (channel, message) =>
              answer({ channel: (channel as { __channel__: number }).__channel__, message }),
            ),
          )
          .then(
            (ok) => answer({ reply: id, ok: ok ?? null }),
            (err: unknown) => answer({ reply: id, err }),
          );
      });
    },
    deliver: () => {},
  };
  setTransport(t);
  // An event of the shell, as the window sends one.
  const emit = (event: string, payload: unknown) => t.deliver([{ event, payload }]);
  return { calls, handlers, emit, names: () => calls.map((c) => c.cmd) };
}

export const settle = () => new Promise((r) => setTimeout(r, 0));
