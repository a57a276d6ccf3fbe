// Every command the interface calls, with its arguments and its answer: the map is made from the command
// manifest (shell/commands.manifest), as the shell's access list is, so the page can only name a command the
// window lets it call. `call` is the typed road to `invoke`.

import { invoke, type TransportCommandArgs } from "./ipc";
import type { None } from "./commandRecords";
import type { Commands } from "./commands.generated";

export type {
  DialogFilter,
  LogLevel,
  MessageDialogOptions,
  OpenDialogOptions,
  SaveDialogOptions,
  StatisticsProfile,
  YggdrasilAuthentication,
} from "./commandRecords";
export { COMMAND_NAMES, type Commands } from "./commands.generated";

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]["args"];
export type AnswerOf<C extends CommandName> = Commands[C]["answer"];

// ipc.ts sends a few commands below the map: each of its argument records must be the map's own.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type Holds<T extends true> = T;
export type TransportArgsFollowTheMap = Holds<
  { [C in keyof TransportCommandArgs]: Same<TransportCommandArgs[C], ArgsOf<C>> }[keyof TransportCommandArgs]
>;

// Rejects with a `CommandError`.
export function call<C extends CommandName>(
  cmd: C,
  ...args: ArgsOf<C> extends None ? [] : [ArgsOf<C>]
): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}
