// Types of launcher.mjs.

import type { ChildProcess } from "node:child_process";

import type { Page } from "@playwright/test";

import type { AnswerOf, ArgsOf, CommandName } from "../../src/commands";

export declare const CHROMIUM: string;
export declare const CHROMIUM_ARGS: string[];

// The fakes `tovel-fakes` can start (see testing/src/tovel_fakes.cpp); hosts of the others answer 404.
export type FakeName = "vendor" | "loaders" | "repositories" | "signin" | "update";

// What the bridge answers on /ipc: the command's answer, or its error (the launcher's error record, or the
// shell's own text for an unknown command or bad arguments).
export type IpcAnswer = { ok: unknown } | { err: unknown };

export interface Launcher {
  // http://127.0.0.1:<port> and the token the bridge printed.
  base: string;
  token: string;
  // HOME of the bridge, and the launcher's data folder in it (~/.tovel).
  home: string;
  dataRoot: string;
  // The environment the bridge runs in (data root, temporary folder, endpoint settings, language).
  env: Record<string, string>;
  // What `tovel-fakes` wrote beside the endpoint settings (base addresses of the fakes).
  fakes: Record<string, unknown>;
  // One command through the bridge, as the page would send it; rejects with the error it answered.
  call<C extends CommandName>(cmd: C, ...args: ArgsOf<C> extends Record<string, never> ? [] : [ArgsOf<C>]): Promise<AnswerOf<C>>;
  // The raw answer of any command name and arguments.
  invoke(cmd: string, args?: Record<string, unknown>): Promise<IpcAnswer>;
  // logs/tovel-launcher.log of the data root as it stands, and its lines at level ERROR.
  log(): string;
  logErrors(): string[];
  // What the bridge and the fakes printed on their standard output and error (the latest megabyte).
  output(): string;
  // Opens the interface in `page` (the token in the address, as the bridge prints it) and waits until a page
  // of it is drawn.
  open(page: Page): Promise<void>;
}

export interface StartOptions {
  // The fakes to start; every other host of the endpoint settings points at a fake answering 404.
  fakes?: FakeName[];
  // config.toml written into the data root before the bridge starts (null: none, a fresh start).
  configToml?: string | null;
  // The system's language as the bridge sees it (LANG).
  systemLanguage?: string;
  // Further variables of the bridge's environment (a stand-in JAVA_HOME, say).
  env?: Record<string, string>;
}

// Reads lines of the child's standard output until `match` finds one; fails after `ms` or when the process
// ends. The output keeps flowing afterwards.
export declare function waitForLine(child: ChildProcess, what: string, match: RegExp, ms: number, seen: () => string): Promise<RegExpExecArray>;

// Ends a child and waits for it, with a deadline; a child that ignores SIGTERM is killed.
export declare function end(child: ChildProcess, how: () => void): Promise<void>;

// Starts a bridge on a fresh data root with the named fakes, as the `launcher` fixture does; a test that needs
// a second launcher (two players meeting in a room) or a benchmark starts one with this and stops it itself.
export declare function startLauncher(options?: StartOptions): Promise<{
  launcher: Launcher;
  // Ends the bridge and the fakes; `remove` then deletes the data root.
  stop: () => Promise<void>;
  remove: () => void;
}>;
