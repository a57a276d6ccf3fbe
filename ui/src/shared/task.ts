// The long tasks of the back end, each driven the same way: a spawn command that takes a progress channel
// and answers when the task ends, and a cancel command that stops it (the spawn then fails with the kind
// "Aborted").

import { type AnswerOf, type ArgsOf, call, type CommandName } from "../commands";
import { Channel } from "../ipc";

const TASKS = {
  install: {
    spawn: "plugin:install|cmd_spawn_install_task",
    cancel: "plugin:install|cmd_cancel_install_task",
    channel: "channel",
  },
  launch: {
    spawn: "plugin:launch|cmd_spawn_launch_task",
    cancel: "plugin:launch|cmd_cancel_launch_task",
    channel: "channel",
  },
  microsoftLogin: {
    spawn: "plugin:account|cmd_spawn_microsoft_login_task",
    cancel: "plugin:account|cmd_cancel_microsoft_login_task",
    channel: "channel",
  },
  multiplayerLibrary: {
    spawn: "plugin:multiplayer|cmd_spawn_download_library_task",
    cancel: "plugin:multiplayer|cmd_cancel_download_library_task",
    channel: "channel",
  },
  // Here `channel` names the update channel; the progress travels on `onProgress`.
  selfUpdate: {
    spawn: "plugin:update|cmd_download_and_install_update",
    cancel: "plugin:update|cmd_cancel_update",
    channel: "onProgress",
  },
} as const satisfies Record<string, { spawn: CommandName; cancel: CommandName; channel: string }>;

export type TaskName = keyof typeof TASKS;
type Spawn<N extends TaskName> = (typeof TASKS)[N]["spawn"];
type ChannelArg<N extends TaskName> = (typeof TASKS)[N]["channel"] & keyof ArgsOf<Spawn<N>>;

// What the caller gives: the spawn command's arguments but the channel.
export type TaskArgs<N extends TaskName> = Omit<ArgsOf<Spawn<N>>, ChannelArg<N>>;
// One progress record of the task.
export type TaskProgress<N extends TaskName> = ArgsOf<Spawn<N>>[ChannelArg<N>] extends Channel<infer P> ? P : never;
// What the spawn command answers when the task ends well.
export type TaskAnswer<N extends TaskName> = AnswerOf<Spawn<N>>;

export interface Task<N extends TaskName> {
  readonly name: N;
  readonly args: TaskArgs<N>;
  // Spawns the task on a fresh channel; every record reaches `onProgress` in order, before the answer. Rejects
  // with the command's error (kind "Aborted" after a cancel).
  start(): Promise<TaskAnswer<N>>;
  // Asks the back end to stop the running task of this kind; rejects only when the command itself fails.
  cancel(): Promise<void>;
}

export function createTask<N extends TaskName>(
  name: N,
  args: TaskArgs<N>,
  onProgress: (record: TaskProgress<N>) => void,
): Task<N> {
  const { spawn, cancel, channel } = TASKS[name];
  // The command map cannot see through a name chosen at run time; the table above ties each name to its commands.
  const send = call as (cmd: CommandName, args?: Record<string, unknown>) => Promise<unknown>;
  return {
    name,
    args,
    start: () => send(spawn, { ...args, [channel]: new Channel(onProgress) }) as Promise<TaskAnswer<N>>,
    cancel: async () => {
      await send(cancel);
    },
  };
}
