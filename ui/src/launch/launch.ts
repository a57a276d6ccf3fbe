// Launching the current instance: the entry points the game page calls, and the flow the launch page runs.

import { call } from "../commands";
import { appWindow } from "../desktop";
import { describeForLog, errorText } from "../errors";
import { exactCopy } from "../exactJson";
import { createTask } from "../shared/task";
import { useAccountsStore } from "../stores/accounts";
import { useDialogStore } from "../stores/dialog";
import { useGlobalConfigStore } from "../stores/globalConfig";
import { useInstanceStore } from "../stores/instance";
import { useMusicStore } from "../stores/music";
import { useNavigationStore } from "../stores/navigation";
import type { Account, Instance, MicrosoftAccount } from "../types";
import { failureText, installStage, isNoSuitableJava, launchStage, pastCancel, REFRESHING, type StageText } from "./progress";

// Drops the instance's install lock, so the launch installs it again and checks every file on the way, then
// opens the launch page. False (and nothing opened) when the lock could not be removed.
export async function repairAndLaunch(instance: Instance): Promise<boolean> {
  try {
    await call("plugin:instance|cmd_remove_install_lock", { id: instance.id });
  } catch (e) {
    console.error(`Could not remove the install lock of ${instance.id}: ${describeForLog(e)}`);
    return false;
  }
  const listed = useInstanceStore().instances.find((i) => i.id === instance.id);
  if (listed) listed.installed = false;
  instance.installed = false;
  useNavigationStore().navigate("launch");
  return true;
}

// What the launch page shows while the flow runs.
export interface LaunchState {
  stage: StageText;
  cancellable: boolean;
  // A failure the three dialogs do not cover, shown on the page.
  error: string | null;
}

export interface LaunchRun {
  // Resolves when the flow has ended, whichever way.
  done: Promise<void>;
  // Leaving the page: stops both tasks (answers ignored) and reloads the instance list.
  leave(): Promise<void>;
}

async function refreshAccount(account: Account): Promise<Account> {
  if (account.type === "Microsoft") {
    const data = (await call("plugin:account|cmd_microsoft_refresh_account", {
      uuid: account.data.profile.uuid,
      forceRefresh: false,
    })) as MicrosoftAccount;
    return { type: "Microsoft", data };
  }
  if (account.type === "Yggdrasil") {
    const valid = await call("plugin:account|cmd_yggdrasil_validate_account", { account: account.data });
    if (valid) return account;
    const fresh = await call("plugin:account|cmd_yggdrasil_refresh_account", { account: account.data });
    await call("plugin:account|cmd_yggdrasil_update_account", { accountKey: fresh.identifier, account: fresh });
    return { type: "Yggdrasil", data: fresh };
  }
  return account;
}

// Runs the launch of the current instance with the current account, reporting into `state`.
export function startLaunch(state: LaunchState): LaunchRun {
  const accounts = useAccountsStore();
  const global = useGlobalConfigStore();
  const instances = useInstanceStore();
  const dialogs = useDialogStore();
  const navigation = useNavigationStore();
  const music = useMusicStore();

  let left = false;

  async function run(): Promise<void> {
    if (!global.config.current_account) accounts.selectNextAccount();
    const account = global.config.current_account;
    if (!account) {
      dialogs.open("noAccountError");
      return;
    }
    const instance = instances.currentInstance;
    if (!instance) {
      console.error("currentInstance is null");
      return;
    }

    if (!global.launch.skip_refresh_account && account.type !== "Offline") {
      state.stage = REFRESHING;
      try {
        global.config.current_account = await refreshAccount(account);
        await accounts.reloadFromFile();
      } catch (e) {
        console.error(`Could not refresh the account: ${describeForLog(e)}`);
        if (!left) dialogs.open("accountRefreshFailed");
        return;
      }
      if (left) return;
    }

    const config = exactCopy(global.config);
    const record = exactCopy(instance);
    const loader = record.config.runtime.mod_loader_type;
    try {
      if (!record.installed) {
        const install = createTask("install", { config, instance: record }, (p) => {
          if (!left) state.stage = installStage(p, loader);
        });
        await install.start();
        if (left) return;
        record.installed = true;
      }
      const launch = createTask("launch", { config, instance: record }, (p) => {
        if (left) return;
        const next = launchStage(p);
        if (next) state.stage = next;
        if (pastCancel(p)) state.cancellable = false;
      });
      await launch.start();
    } catch (e) {
      if (left) return;
      if (isNoSuitableJava(e)) {
        dialogs.open("noSuitableJavaError");
        return;
      }
      console.error(`Launch failed: ${describeForLog(e)}`);
      state.error = failureText(e);
      return;
    }
    if (left) return;

    if (global.music.pause_on_launch) music.pause();
    const quit = record.config.launch_config.quit_app_after_launch ?? global.launch.quit_app_after_launch;
    if (quit) void appWindow.close().catch((e: unknown) => console.error(`Could not close the window: ${describeForLog(e)}`));
    navigation.back();
  }

  const done = run().catch((e: unknown) => {
    console.error(`Launch flow failed: ${describeForLog(e)}`);
    if (!left) state.error = errorText(e);
  });

  async function leave(): Promise<void> {
    if (left) return;
    left = true;
    await Promise.all([
      call("plugin:install|cmd_cancel_install_task").catch(() => {}),
      call("plugin:launch|cmd_cancel_launch_task").catch(() => {}),
    ]);
    await instances.loadInstances().catch((e: unknown) => console.error(`Could not list the instances: ${describeForLog(e)}`));
  }

  return { done, leave };
}
