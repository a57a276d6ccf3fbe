import { describe, expect, expectTypeOf, it } from "vitest";

import { fakeShell } from "../../tests/unit/fakeShell";
import { defaultConfig } from "../stores/globalConfig";
import type { DownloadState, InstallEvent, Instance, LaunchEvent, LoginEvent, UpdateProgress } from "../types";
import { createTask, type TaskAnswer, type TaskArgs, type TaskProgress } from "./task";

const state = (phase: DownloadState["phase"], completedBytes: number): DownloadState => ({
  phase,
  completedTasks: 0,
  totalTasks: 1,
  completedBytes,
  totalBytes: 10,
  speed: 0,
});

const instance: Instance = {
  id: "a",
  config: { name: "a", runtime: { minecraft: "1.21" }, launch_config: { enable_instance_specific_settings: false } },
  installed: false,
  last_played: null,
  has_background: false,
};

describe("task objects", () => {
  it("types each task by its commands", () => {
    expectTypeOf<TaskProgress<"install">>().toEqualTypeOf<InstallEvent>();
    expectTypeOf<TaskProgress<"launch">>().toEqualTypeOf<LaunchEvent>();
    expectTypeOf<TaskProgress<"microsoftLogin">>().toEqualTypeOf<LoginEvent>();
    expectTypeOf<TaskProgress<"multiplayerLibrary">>().toEqualTypeOf<DownloadState>();
    expectTypeOf<TaskProgress<"selfUpdate">>().toEqualTypeOf<UpdateProgress>();
    expectTypeOf<TaskAnswer<"launch">>().toEqualTypeOf<number>();
    expectTypeOf<keyof TaskArgs<"selfUpdate">>().toEqualTypeOf<"channel">();
    expectTypeOf<keyof TaskArgs<"multiplayerLibrary">>().toEqualTypeOf<never>();
  });

  it("hands every record to onProgress in order before the answer", async () => {
    const sent: InstallEvent[] = [
      { job: "Prepare" },
      { job: "InstallGame", progress: state("VerifyExistingFiles", 0) },
      { job: "InstallGame", progress: state("DownloadFiles", 5) },
      { job: "InstallModLoader", progress: { phase: "runInstaller", detail: { message: "Extracting" } } },
    ];
    const shell = fakeShell({
      "plugin:install|cmd_spawn_install_task": (args, send) => {
        for (const record of sent) send(args.channel, record);
        return null;
      },
    });
    const seen: (InstallEvent | "answer")[] = [];
    const task = createTask("install", { config: defaultConfig(), instance }, (r) => seen.push(r));
    await task.start().then(() => seen.push("answer"));
    expect(seen).toEqual([...sent, "answer"]);
    expect(Object.keys(shell.calls[0].args)).toEqual(["config", "instance", "channel"]);
  });

  it("passes the update channel beside the progress channel, and cancels with the cancel command", async () => {
    let stop: () => void = () => {};
    const shell = fakeShell({
      "plugin:update|cmd_download_and_install_update": async (args, send) => {
        send(args.onProgress, { phase: "downloading", downloaded: 1, total: null });
        await new Promise<void>((resolve) => (stop = resolve));
        throw { kind: "Aborted", message: "Update cancelled" };
      },
      "plugin:update|cmd_cancel_update": () => {
        stop();
        return null;
      },
    });
    const seen: UpdateProgress[] = [];
    const task = createTask("selfUpdate", { channel: "beta" }, (p) => seen.push(p));
    const running = task.start();
    await task.cancel();
    await expect(running).rejects.toEqual({ kind: "Aborted", message: "Update cancelled" });
    expect(seen).toEqual([{ phase: "downloading", downloaded: 1, total: null }]);
    expect(shell.names()).toEqual(["plugin:update|cmd_download_and_install_update", "plugin:update|cmd_cancel_update"]);
    expect(shell.calls[0].args.channel).toBe("beta");
  });
});
