// Pictures of the new-instance dialog, the launch page and the dialogs around a launch, in three languages,
// two palettes and the smallest and a large window, kept in build/screens/launch/ to look at; every text whole
// and no message key shown.

import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const SCREENS = resolve(dirname(fileURLToPath(import.meta.url)), "../../../build/screens/launch");

const SIZES = [
  { width: 840, height: 532 },
  { width: 1600, height: 1000 },
];

async function picture(app: Page, path: string): Promise<void> {
  await settled(app);
  await app.screenshot({ path });
  await expectNoCutText(app);
  await expectNoRawKeys(app);
}

async function instance(launcher: Launcher): Promise<void> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: { name: "Survival", runtime: { minecraft: "1.20.4", mod_loader_type: "Fabric", mod_loader_version: "0.15.7" }, launch_config: { enable_instance_specific_settings: false } },
    id: "survival",
  });
}

// A Yggdrasil account on a server that answers nothing: refreshing it before a launch fails.
async function unreachableAccount(launcher: Launcher): Promise<void> {
  await launcher.call("plugin:account|cmd_yggdrasil_add_account", {
    account: {
      api_root: `${launcher.fakes.nowhere as string}/api/yggdrasil`,
      username: "steve@example.test",
      access_token: "token",
      client_token: "client",
      identifier: "3f1d1c2e-5a7b-4c8d-9e0f-1a2b3c4d5e6f",
      profile: { id: "0f9a4c3be1d24d7c9d1c8c1a1a2b3c4d", name: "Steve", properties: [] },
      textures: {},
      added_at: 0,
    },
  });
}

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    for (const size of SIZES) {
      test.describe(`${language} ${palette} ${size.width}x${size.height}`, () => {
        const name = `${language}-${palette}-${size.width}x${size.height}`;
        // Several flows with pictures and text checks in each test.
        test.setTimeout(150_000);
        test.use({
          viewport: size,
          fakes: ["vendor", "loaders"],
          // The flows pictured here end in errors on purpose; the launcher logs them.
          allowPageErrors: true,
          configToml: lookToml(language, palette),
        });

        test("the new-instance dialog, the launch page and its dialogs", async ({ app, launcher }) => {
          // New instance, on its loader step.
          await app.locator("[data-new-instance], [data-create-instance]").first().click();
          const dialog = app.getByRole("dialog");
          await dialog.locator('[data-version="1.20.4"]').click();
          await expect(dialog.locator("[data-loader-busy]")).toHaveCount(0);
          await dialog.locator("[data-loader-type]").selectOption("Fabric");
          await dialog.locator("[data-choose-loader-version]").click();
          await picture(app, `${SCREENS}/create-versions-${name}.png`);
          await dialog.locator('[data-loader-version="0.15.7"]').click();
          await picture(app, `${SCREENS}/create-${name}.png`);
          await dialog.locator("[data-instance-name]").fill("mods/extra");
          await picture(app, `${SCREENS}/create-refused-${name}.png`);
          await app.keyboard.press("Escape");

          // No account.
          await instance(launcher);
          await app.reload();
          await app.locator("[data-launch]").click();
          await expect(app.getByRole("dialog")).toBeVisible();
          await picture(app, `${SCREENS}/no-account-${name}.png`);
          await app.getByRole("dialog").locator("[data-cancel-launch]").click();

          // Deleting an instance.
          await app.locator("[data-open-instance-settings]").click();
          await app.locator("[data-delete-instance]").click();
          await expect(app.locator("[data-dialog=confirmDeleteInstance]")).toBeVisible();
          await picture(app, `${SCREENS}/delete-${name}.png`);
          await app.keyboard.press("Escape");
          await app.reload();

          // The account cannot be refreshed.
          await unreachableAccount(launcher);
          await app.reload();
          await app.locator("[data-launch]").click();
          await expect(app.getByRole("dialog")).toBeVisible({ timeout: 20_000 });
          await picture(app, `${SCREENS}/refresh-failed-${name}.png`);
          await app.getByRole("dialog").locator("[data-cancel-launch]").click();
          await expect(app.locator("main[data-page=game]")).toBeVisible();
        });

        test("the launch page while installing, quitting from it, and a failed launch", async ({ app, launcher }) => {
          await instance(launcher);
          await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
          await app.reload();
          // The install's answer is held back: the page stays on its install stage.
          await app.route("**/ipc", async (route) => {
            const body = route.request().postDataJSON() as { cmd?: string } | null;
            if (body?.cmd === "plugin:install|cmd_spawn_install_task") return;
            await route.continue();
          });
          await app.locator("[data-launch]").click();
          await expect(app.locator("[data-launch-stage]")).toBeVisible();
          await picture(app, `${SCREENS}/launch-${name}.png`);
          await app.locator("[data-button=close]").click();
          await expect(app.getByRole("dialog")).toBeVisible();
          await picture(app, `${SCREENS}/quit-${name}.png`);
          await app.getByRole("dialog").locator("[data-stay]").click();
          await app.locator("[data-cancel-launch]").click();
          await app.unroute("**/ipc");

          // A launch that fails otherwise (a loader the loopback services cannot install) shows its error.
          await app.locator("[data-launch]").click();
          await expect(app.locator("[data-launch-error]")).toBeVisible({ timeout: 30_000 });
          await picture(app, `${SCREENS}/launch-failed-${name}.png`);
          await app.locator("[data-launch-back]").click();
          await expect(app.locator("main[data-page=game]")).toBeVisible();
        });
      });
    }
  }
}
