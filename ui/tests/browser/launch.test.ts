// The new-instance dialog and the launch page through the bridge: instances made against the loopback loader
// lists, and launches that install the game from the loopback vendor and start a stand-in game (the launcher's
// own test game, lib/launch/tests/data/Game.java) through a stand-in Java that runs it in place of the game's
// main class.

import { existsSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import type { Config, Instance } from "../../src/types";
import { standInJava } from "../standInJava";
import { expect, type Launcher, test } from "./fixture";

test.use({ fakes: ["vendor", "loaders"] });

async function openCreate(app: Page, version: string): Promise<void> {
  await app.locator("[data-new-instance], [data-create-instance]").first().click();
  const dialog = app.getByRole("dialog");
  await dialog.locator(`[data-version="${version}"]`).click();
  await expect(dialog.locator("[data-step]")).toHaveAttribute("data-step", "settings");
  await expect(dialog.locator("[data-loader-busy]")).toHaveCount(0);
}

const ids = async (launcher: Launcher) =>
  (await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" })).map((i) => i.id).sort();

test.describe("new instance", () => {
  test("with Fabric; Forge is not offered where its list lacks the version; the same name again is numbered", async ({
    app,
    launcher,
  }) => {
    for (const expected of [["1.20.2-fabric0.15.7"], ["1.20.2-fabric0.15.7", "1.20.2-fabric0.15.7 1"]]) {
      await openCreate(app, "1.20.2");
      const dialog = app.getByRole("dialog");
      const select = dialog.locator("[data-loader-type]");
      await expect(select.locator("option[value=Forge]")).toBeDisabled();
      await expect(select.locator("option[value=Fabric]")).toBeEnabled();
      await select.selectOption("Fabric");
      await expect(dialog.locator("[data-create]")).toBeDisabled();
      await dialog.locator("[data-choose-loader-version]").click();
      await dialog.locator('[data-loader-version="0.15.7"]').click();
      await expect(dialog.locator("[data-instance-name]")).toHaveValue("1.20.2-fabric0.15.7");
      await dialog.locator("[data-create]").click();
      await expect(app.getByRole("dialog")).toHaveCount(0);
      expect(await ids(launcher)).toEqual(expected);
    }
    const made = (await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" }))[0];
    expect(made.config.runtime).toEqual({ minecraft: "1.20.2", mod_loader_type: "Fabric", mod_loader_version: "0.15.7" });
  });

  test("a name with a slash is refused in the dialog", async ({ app, launcher }) => {
    await openCreate(app, "1.20.4");
    const dialog = app.getByRole("dialog");
    await expect(dialog.locator("[data-create]")).toBeEnabled();
    await dialog.locator("[data-instance-name]").fill("mods/extra");
    await expect(dialog.locator("[data-create]")).toBeDisabled();
    await expect(dialog.getByRole("alert")).toContainText("/");
    await dialog.locator("[data-instance-name]").fill("mods extra");
    await dialog.locator("[data-create]").click();
    await expect(app.getByRole("dialog")).toHaveCount(0);
    expect(await ids(launcher)).toEqual(["mods extra"]);
  });
});

async function makeInstance(launcher: Launcher, javaPath: string | null): Promise<Instance> {
  const launch_config = javaPath
    ? { enable_instance_specific_settings: true, java_path: javaPath }
    : { enable_instance_specific_settings: false };
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: { name: "Stand-in", runtime: { minecraft: "1.20.4" }, launch_config },
    id: "stand-in",
  });
  return (await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" }))[0];
}

async function saveConfig(launcher: Launcher, change: (c: Config) => void): Promise<void> {
  const config = await launcher.call("plugin:config|cmd_load_config_file");
  change(config);
  await launcher.call("plugin:config|cmd_save_config", { config });
}

// Every command the page sends, in order.
function commandsOf(app: Page): string[] {
  const sent: string[] = [];
  app.on("request", (r) => {
    if (!r.url().endsWith("/ipc")) return;
    const body = r.postDataJSON() as { cmd?: string } | null;
    if (body?.cmd) sent.push(body.cmd);
  });
  return sent;
}

// The launch page's stage texts as they change.
async function followStages(app: Page): Promise<void> {
  await app.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { stages: string[] }).stages = seen;
    new MutationObserver(() => {
      const text = document.querySelector("[data-launch-stage]")?.textContent?.trim();
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}
const stagesOf = (app: Page) => app.evaluate(() => (window as unknown as { stages: string[] }).stages);

test.describe("launch", () => {
  test.use({ configToml: 'language = "en_us"\nprefer_mojang_java = false\n[launch]\nauto_memory = false\nmax_memory = 256\n' });

  test("with an offline account, an instance not installed is installed, the test game starts, and the page goes back", async ({
    app,
    launcher,
  }, testInfo) => {
    await makeInstance(launcher, standInJava(testInfo.outputPath("java")));
    await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
    await app.reload();
    await followStages(app);
    const sent = commandsOf(app);
    await app.locator("[data-launch]").click();
    await expect(app.locator("main[data-page=launch]")).toBeVisible();
    await expect(app.locator("[data-profile-name]")).toHaveText("Steve");
    await expect(app.locator("[data-auth-service]")).toHaveText("Offline");
    await expect(app.locator("main[data-page=game]")).toBeVisible({ timeout: 45_000 });
    expect(existsSync(join(launcher.dataRoot, "instances", "stand-in", "report.txt"))).toBe(true);
    const stages = await stagesOf(app);
    expect(stages[0]).toBe("Preparing");
    expect(stages).toContain("Waiting for game process to start");
    expect(stages.some((s) => s.startsWith("Downloading game files") || s === "Verifying game files")).toBe(true);
    // An offline account is not refreshed; the install runs before the launch.
    const tasks = sent.filter((c) => /refresh|validate|spawn_/.test(c));
    expect(tasks).toEqual(["plugin:install|cmd_spawn_install_task", "plugin:launch|cmd_spawn_launch_task"]);
    expect((await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" }))[0].installed).toBe(true);
  });

  test("without an account the launch stops on NoAccountError, whose button goes back", async ({ app, launcher }) => {
    await makeInstance(launcher, null);
    await app.reload();
    await app.locator("[data-launch]").click();
    const dialog = app.getByRole("dialog");
    await expect(dialog).toContainText("You need to add at least one account to launch the game");
    await dialog.locator("[data-cancel-launch]").click();
    await expect(app.locator("main[data-page=game]")).toBeVisible();
  });

  test("Enter launches only outside text fields and panels; repair drops the install lock before launching", async ({ app, launcher }) => {
    await makeInstance(launcher, null);
    await app.reload();
    const sent = commandsOf(app);
    const dialog = app.getByRole("dialog");
    const noAccount = async () => {
      await expect(dialog).toContainText("You need to add at least one account to launch the game");
      await dialog.locator("[data-cancel-launch]").click();
      await expect(app.locator("main[data-page=game]")).toBeVisible();
    };

    await app.locator("[data-instances-search]").press("Enter");
    await app.click("[data-open-instance-settings]");
    await app.locator("[data-instance-setting]").press("Enter");
    await app.keyboard.press("Escape");
    await expect(app.locator("[data-instance-setting]")).toHaveCount(0);
    await expect(app.locator("main[data-page=game]")).toBeVisible();
    await expect(dialog).toHaveCount(0);

    // Enter on a focused button is the button's: a click on the page's heading leaves no control focused.
    await app.click("[data-current-instance]");
    await app.keyboard.press("Enter");
    await noAccount();

    await app.click("[data-launch-menu]");
    await app.click("[data-repair-launch]");
    await noAccount();
    expect(sent.filter((c) => /remove_install_lock/.test(c))).toEqual(["plugin:instance|cmd_remove_install_lock"]);
  });

  test("with no usable Java the launch stops on NoSuitableJavaError", async ({ app, launcher }) => {
    await makeInstance(launcher, null);
    const scanned = await launcher.call("plugin:java-runtime|cmd_scan_java");
    const paths = (scanned.runtimes as { path: string }[]).map((r) => r.path);
    await saveConfig(launcher, (c) => {
      c.prefer_mojang_java = false;
      c.disabled_java_runtime = paths;
    });
    await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
    await app.reload();
    await app.locator("[data-launch]").click();
    const dialog = app.getByRole("dialog");
    await expect(dialog).toContainText("No suitable Java runtime could be found", { timeout: 30_000 });
    await dialog.locator("[data-cancel-launch]").click();
    await expect(app.locator("main[data-page=game]")).toBeVisible();
  });

  test("leaving the page mid-install cancels both tasks and lists the instances again", async ({ app, launcher }) => {
    await makeInstance(launcher, null);
    await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
    await app.reload();
    const sent = commandsOf(app);
    // The install's answer is held back, so the page is still installing when the player leaves.
    await app.route("**/ipc", async (route) => {
      const body = route.request().postDataJSON() as { cmd?: string } | null;
      if (body?.cmd === "plugin:install|cmd_spawn_install_task") return; // never answered
      await route.continue();
    });
    await app.locator("[data-launch]").click();
    await expect.poll(() => sent.includes("plugin:install|cmd_spawn_install_task")).toBe(true);
    await app.locator("[data-cancel-launch]").click();
    await expect(app.locator("main[data-page=game]")).toBeVisible();
    await expect
      .poll(() => sent.slice(sent.indexOf("plugin:install|cmd_spawn_install_task")))
      .toEqual(
        expect.arrayContaining([
          "plugin:install|cmd_cancel_install_task",
          "plugin:launch|cmd_cancel_launch_task",
          "plugin:instance|cmd_list_instances",
        ]),
      );
    expect(sent).not.toContain("plugin:launch|cmd_spawn_launch_task");
  });

  test("leaving mid-download stops the running install in the launcher, after showing the sizes", async ({ app, launcher }) => {
    await makeInstance(launcher, null);
    // A crawling download keeps the install running in the launcher until the player leaves.
    await saveConfig(launcher, (c) => {
      c.download.max_download_speed = 4096;
    });
    await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
    await app.reload();
    const sent = commandsOf(app);
    await app.locator("[data-launch]").click();
    await expect(app.locator("[data-launch-stage]")).toHaveText(/^Downloading game files [\d.]+ (B|KB|MB) \/ [\d.]+ (KB|MB)$/, {
      timeout: 30_000,
    });
    await app.locator("[data-cancel-launch]").click();
    await expect(app.locator("main[data-page=game]")).toBeVisible();
    await expect.poll(() => launcher.log()).toMatch(/Cancelling installation![\s\S]*Installation cancelled/);
    expect(sent).toEqual(expect.arrayContaining(["plugin:install|cmd_cancel_install_task", "plugin:launch|cmd_cancel_launch_task"]));
    expect(sent).not.toContain("plugin:launch|cmd_spawn_launch_task");
    expect((await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" }))[0].installed).toBe(false);
  });
});
