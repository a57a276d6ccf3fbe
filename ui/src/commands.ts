// Every command the interface calls, with its arguments and its answer: the map is made from the command
// manifest (shell/commands.manifest), as the shell's access list is, so the page can only name a command the
// window lets it call. `call` is the typed road to `invoke`.

import { invoke } from "./ipc";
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

// Rejects with a `CommandError`.
export function call<C extends CommandName>(
  cmd: C,
  ...args: ArgsOf<C> extends None ? [] : [ArgsOf<C>]
): Promise<AnswerOf<C>> {
  return invoke<AnswerOf<C>>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}
