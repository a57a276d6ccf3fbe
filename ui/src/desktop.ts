// The desktop components the interface calls: dialogs, the opener, the clipboard, deep links, the window and
// the launcher's log. Thin wrappers over the typed command map, so views never spell command names themselves.

import { call, type LogLevel, type MessageDialogOptions, type OpenDialogOptions, type SaveDialogOptions } from "./commands";
import { describeForLog } from "./errors";
import { listen, type UnlistenFn } from "./ipc";

export type { DialogFilter, LogLevel, MessageDialogOptions, OpenDialogOptions, SaveDialogOptions } from "./commands";

// The chosen path (a list with `multiple`), or null when the player cancelled.
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return call("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return call("plugin:dialog|save", { options });
}

// Whether the player confirmed.
export function message(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return call("plugin:dialog|message", { message: text, ...options });
}

// Web addresses (http, https), mailto: and tel: open in the system's handler; anything else is refused.
export async function openUrl(url: string): Promise<void> {
  await call("plugin:opener|open_url", { url });
}

// A file or folder of the data folder (or picked in a dialog) in the system's handler.
export async function openPath(path: string): Promise<void> {
  await call("plugin:opener|open_path", { path });
}

export async function revealItemInDir(path: string): Promise<void> {
  await call("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

export async function writeText(text: string): Promise<void> {
  await call("plugin:clipboard-manager|write_text", { text });
}

export const DEEP_LINK_EVENT = "deep-link://new-url";

// The deep links the launcher was last opened with (tovel-launcher://...), or null.
export function getCurrentDeepLinks(): Promise<string[] | null> {
  return call("plugin:deep-link|get_current");
}

export function onDeepLink(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (m) => handler(m.payload));
}

const main = { label: "main" } as const;
export const appWindow = {
  minimize: async () => void (await call("plugin:window|minimize", main)),
  toggleMaximize: async () => void (await call("plugin:window|internal_toggle_maximize", main)),
  close: async () => void (await call("plugin:window|close", main)),
  startDragging: async () => void (await call("plugin:window|start_dragging", main)),
  isFocused: () => call("plugin:window|is_focused", main),
  isMaximized: () => call("plugin:window|is_maximized", main),
  setFullscreen: async (value: boolean) => void (await call("plugin:window|set_fullscreen", { ...main, value })),
};

export async function log(level: LogLevel, message: string, location?: string): Promise<void> {
  await call("plugin:log|log", { level, message, location: location ?? null });
}

// Ties the page's console to the launcher's log: log, debug, info, warn and error land at trace, debug, info,
// warn and error. Only the first argument is written: text as it is, an Error as its name, message and stack,
// anything else as JSON (Errors inside it as the same three). The tie writes what it is given and nothing
// more, so what a store or view hands the console is what reaches the file: account records and tokens are
// never handed to it. Uncaught errors and unhandled rejections are written at the error level too.
export function attachConsole(): void {
  const levels: [keyof Console, LogLevel][] = [
    ["log", 5],
    ["debug", 4],
    ["info", 3],
    ["warn", 2],
    ["error", 1],
  ];
  const write = (level: LogLevel, value: unknown) => void log(level, describeForLog(value)).catch(() => {});
  for (const [name, level] of levels) {
    const original = (console[name] as (...a: unknown[]) => void).bind(console);
    (console as unknown as Record<string, (...a: unknown[]) => void>)[name as string] = (...args: unknown[]) => {
      original(...args);
      write(level, args[0]);
    };
  }
  window.addEventListener("error", (e) => {
    const error: unknown = e.error;
    write(1, error instanceof Error ? error : `Uncaught ${e.message} (${e.filename}:${e.lineno}:${e.colno})`);
  });
  window.addEventListener("unhandledrejection", (e) => {
    const reason: unknown = e.reason;
    write(1, reason instanceof Error ? reason : `Unhandled rejection: ${describeForLog(reason)}`);
  });
}

// Links to web addresses open in the system browser, never inside the window.
export function openWebLinksOutside(): void {
  document.addEventListener("click", (e) => {
    const a = (e.target as Element | null)?.closest?.("a[href]") as HTMLAnchorElement | null;
    if (!a || !/^https?:\/\//i.test(a.href)) return;
    e.preventDefault();
    void openUrl(a.href).catch((err: unknown) => console.error(err));
  });
}
