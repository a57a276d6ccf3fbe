// The setup wizard on an empty data root, and the release reminder, through the launcher with the loopback
// game vendor.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { expect, settled, test } from "./fixture";

test.use({ fakes: ["vendor"] });

// A Java home the scan finds through JAVA_HOME: its java answers the property probe as a BellSoft Java 21.
test.use({
  // Playwright reads a fixture's dependencies from its first parameter's pattern: this one has none.
  // eslint-disable-next-line no-empty-pattern
  env: async ({}, use) => {
    const home = mkdtempSync(join(tmpdir(), "tovel-java-home-"));
    mkdirSync(join(home, "bin"));
    writeFileSync(
      join(home, "bin", "java"),
      "#!/bin/sh\necho '    java.version = 21.0.2' >&2\necho '    java.vendor = BellSoft' >&2\n",
      { mode: 0o755 },
    );
    await use({ JAVA_HOME: home });
    rmSync(home, { recursive: true, force: true });
  },
});

test("the wizard sets the language and palette at once and creates the latest release", async ({ app, launcher }) => {
  await app.click('[data-nav="settings"]');
  await app.click("[data-open-setup]");
  await expect(app.locator("[data-setup-back]")).toBeDisabled();

  await app.click('[data-language="en_us"]');
  await expect(app.locator("[data-setup-next]")).toHaveText("Start");
  await app.click("[data-setup-next]");

  await app.click('[data-palette="Latte"]');
  await expect(app.locator("body")).toHaveClass(/theme-Latte/);
  await expect(app.locator("[data-setup-next]")).toHaveText("Add an account");
  await app.click("[data-setup-next]");

  // The add-account panel itself, on its offline tab; the new account becomes the current one.
  const panel = app.locator("[data-setup-add-account]");
  await panel.locator('[data-test="account-tab-offline"]').click();
  await panel.locator('[data-test="offline-name"]').fill("Steve");
  await panel.locator('[data-test="offline-create"]').click();
  await expect(app.locator("[data-setup-account]")).toContainText("Steve");
  await expect(app.locator("[data-setup-account]")).toContainText("Offline");
  await app.click("[data-setup-next]");

  await expect(app.locator("[data-java-note]")).toHaveText("The launcher can install the Java each game version needs");
  const standIn = app.locator("[data-java-row]").filter({ hasText: "BellSoft Liberica" });
  await expect(standIn).toContainText("Java 21");
  await expect(standIn).toContainText("/bin/java");
  await app.click("[data-setup-next]");
  await app.fill('[data-setting="launch.width"]', "1024");
  await app.click("[data-setup-next]");

  await expect(app.locator('[data-setup-create="release"]')).toHaveText("Create 26.2");
  await app.click('[data-setup-create="release"]');
  await expect(app.locator('[data-setup-create="release"]')).toHaveText("26.2");
  await app.click("[data-setup-next]");

  await expect(app.locator('[data-page="game"]')).toBeVisible();
  await expect(app.getByText("Latest release: 26.2").first()).toBeVisible();
  const listed = await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" });
  expect(listed.map((i) => [i.config.name, i.config.runtime.minecraft])).toEqual([["Latest release: 26.2", "26.2"]]);
  const accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.offline.map((a) => a.name)).toEqual(["Steve"]);
});

test.describe("the release reminder", () => {
  test.use({ configToml: 'language = "en_us"\n[accessibility]\nrelease_reminder = true\n' });
  test("remembers the ids on the first run and tells of a new release later", async ({ app }) => {
    await settled(app);
    // The reminder runs beside the page's start: its answer is awaited, not assumed.
    await expect.poll(() => app.evaluate(() => localStorage.getItem("minecraft_reminder_release"))).toBe("26.2");
    await expect(app.locator(".base-dialog, [role=dialog]")).toHaveCount(0);

    // The launcher last saw an older release.
    await app.evaluate(() => localStorage.setItem("minecraft_reminder_release", "26.1"));
    await app.reload();
    await expect(app.getByRole("dialog")).toContainText("Minecraft 26.2 is out!");
    await app.getByRole("button", { name: "Got it" }).click();
    await expect(app.getByRole("dialog")).toHaveCount(0);
  });
});
