// The desktop components the interface calls: dialogs, the opener, the clipboard, deep links, the window and
// the launcher's log. Thin wrappers over `invoke`, so views never spell command names themselves.

import { invoke, listen, type UnlistenFn } from "./ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
  directory?: boolean;
  // With `directory`: the files below the chosen folder at any depth may be shown, not only its own files.
  recursive?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
}

// The chosen path (a list with `multiple`), or null when the player cancelled.
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

export function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  return invoke("plugin:dialog|message", { message: text, ...options });
}

// Web addresses (http, https), mailto: and tel: open in the system's handler; anything else is refused.
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

// A file or folder of the data folder (or picked in a dialog) in the system's handler.
export function openPath(path: string): Promise<void> {
  return invoke("plugin:opener|open_path", { path });
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { path });
}

export function writeText(text: string): Promise<void> {
  return invoke("plugin:clipboard-manager|write_text", { text });
}

export const DEEP_LINK_EVENT = "deep-link://new-url";

// The deep links the launcher was last opened with (tovel-launcher://...), or null.
export function getCurrentDeepLinks(): Promise<string[] | null> {
  return invoke("plugin:deep-link|get_current");
}

export function onDeepLink(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (m) => handler(m.payload));
}

export const appWindow = {
  minimize: () => invoke<void>("plugin:window|minimize", { label: "main" }),
  toggleMaximize: () => invoke<void>("plugin:window|internal_toggle_maximize", { label: "main" }),
  close: () => invoke<void>("plugin:window|close", { label: "main" }),
  startDragging: () => invoke<void>("plugin:window|start_dragging", { label: "main" }),
  isFocused: () => invoke<boolean>("plugin:window|is_focused", { label: "main" }),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized", { label: "main" }),
  setFullscreen: (value: boolean) => invoke<void>("plugin:window|set_fullscreen", { label: "main", value }),
};

// The levels of the launcher's log: error 1, warn 2, info 3, debug 4, trace 5.
export type LogLevel = 1 | 2 | 3 | 4 | 5;

export function log(level: LogLevel, message: string, location?: string): Promise<void> {
  return invoke("plugin:log|log", { level, message, location: location ?? null });
}

// Ties the page's console to the launcher's log: log, debug, info, warn and error land at trace, debug, info,
// warn and error. Only the first argument is written, as JSON unless it is text.
export function attachConsole(): void {
  const levels: [keyof Console, LogLevel][] = [
    ["log", 5],
    ["debug", 4],
    ["info", 3],
    ["warn", 2],
    ["error", 1],
  ];
  for (const [name, level] of levels) {
    const original = (console[name] as (...a: unknown[]) => void).bind(console);
    (console as unknown as Record<string, (...a: unknown[]) => void>)[name as string] = (...args: unknown[]) => {
      original(...args);
      const first = args[0];
      let text: string;
      try {
        text = typeof first === "string" ? first : (JSON.stringify(first) ?? String(first));
      } catch {
        text = String(first);
      }
      void log(level, text).catch(() => {});
    };
  }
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
