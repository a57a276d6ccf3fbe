// The game page through the bridge: the instance list's sort, groups, search and favourites, and the instance
// settings saved as they are typed.

import { readFileSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "@playwright/test";

import { expect, test } from "./fixture";
import { createSix } from "./sixInstances";

// Instance names as the list shows them, from the top, and the group headers.
const cards = (app: Page) => app.locator("[data-instances-list] [data-instance] .card-name").allTextContents();
const groups = (app: Page) => app.locator("[data-instances-list] [data-group]").evaluateAll((h) => h.map((e) => e.getAttribute("data-group")));

test.describe("with the game vendor's fake, which the creation dialog asks for versions", () => {
  test.use({ fakes: ["vendor"] });
  test("an empty data root offers to create an instance, without an error", async ({ app, launcher }) => {
    await expect(app.locator("[data-instances-empty]")).toContainText("No instances yet");
    await expect(app.locator("[data-create-instance]")).toHaveText("Create a new instance");
    await expect(app.locator("[data-current-instance]")).toHaveText("no instance selected!");
    await app.click("[data-create-instance]");
    await expect(app.getByRole("dialog")).toBeVisible();
    await expect.poll(() => launcher.log()).toMatch(/Frontend loaded/);
    expect(launcher.logErrors()).toEqual([]);
  });
});

test("the footer: without an account it offers to add one; with one it names it and switches between them", async ({ app, launcher }) => {
  const footer = app.locator("footer.game-footer");
  await expect(footer.locator("[data-test=footer-multiplayer]")).toHaveText("Multiplayer");
  await expect(footer.locator("[data-new-instance]")).toHaveText("New instance");
  await footer.locator("[data-test=footer-not-logged-in]").click();
  await expect(app.getByRole("dialog")).toBeVisible();
  await app.keyboard.press("Escape");
  await expect(app.getByRole("dialog")).toHaveCount(0);

  for (const [name, uuid] of [
    ["Steve", "0123456789abcdef0123456789abcdef"],
    ["Alex", "fedcba9876543210fedcba9876543210"],
  ]) {
    await launcher.call("plugin:account|cmd_offline_add_account", { name, uuid });
  }
  const steve = (await launcher.call("plugin:account|cmd_list_accounts")).offline.find((a) => a.name === "Steve")!;
  const config = await launcher.call("plugin:config|cmd_load_config_file");
  await launcher.call("plugin:config|cmd_save_config", { config: { ...config, current_account: { type: "Offline", data: steve } } });
  await app.reload();

  const dropdown = footer.locator("[data-test=account-dropdown]");
  await expect(dropdown).toContainText("Steve");
  await expect(footer.locator("[data-test=footer-avatar]")).toHaveAccessibleName("Steve");
  await dropdown.click();
  await app.getByRole("option", { name: "Alex" }).click();
  await expect(dropdown).toContainText("Alex");
  await expect
    .poll(async () => JSON.stringify((await launcher.call("plugin:config|cmd_load_config_file")).current_account))
    .toContain("Alex");
  await footer.locator("[data-test=footer-avatar]").click();
  await expect(app.locator("main[data-page=accounts]")).toBeVisible();
  expect(launcher.logErrors()).toEqual([]);
});

test.describe("at a size that shows every card", () => {
  test.use({ viewport: { width: 1600, height: 1000 } });
  test("six instances sorted, grouped, searched and starred; a folded group stays folded", async ({ app, launcher }) => {
    test.slow();
    await createSix(launcher);
    await app.reload();

    await app.selectOption("[data-instances-sort]", "name");
    await expect.poll(() => cards(app)).toEqual(["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"]);
    await app.selectOption("[data-instances-sort]", "version");
    await expect.poll(() => cards(app)).toEqual(["Echo", "Charlie", "Delta", "Alpha", "Bravo", "Foxtrot"]);
    await app.selectOption("[data-instances-sort]", "name");

    await app.selectOption("[data-instances-group]", "loader");
    await expect.poll(() => groups(app)).toEqual(["quilt", "fabric", "neoforge", "forge", "vanilla"]);
    await expect.poll(() => cards(app)).toEqual(["Delta", "Alpha", "Foxtrot", "Echo", "Bravo", "Charlie"]);

    await app.click("[data-group=fabric]");
    await expect(app.locator("[data-group=fabric]")).toHaveAttribute("aria-expanded", "false");
    await expect.poll(() => cards(app)).toEqual(["Delta", "Echo", "Bravo", "Charlie"]);
    await app.reload();
    await expect(app.locator("[data-group=fabric]")).toHaveAttribute("aria-expanded", "false");
    await expect.poll(() => cards(app)).toEqual(["Delta", "Echo", "Bravo", "Charlie"]);
    await app.click("[data-group=fabric]");
    await expect.poll(() => cards(app)).toEqual(["Delta", "Alpha", "Foxtrot", "Echo", "Bravo", "Charlie"]);

    await app.fill("[data-instances-search]", " FAB ");
    await expect.poll(() => cards(app)).toEqual(["Alpha", "Foxtrot"]);
    await app.fill("[data-instances-search]", "1.20");
    await expect.poll(() => cards(app)).toEqual(["Delta", "Alpha", "Bravo"]);
    await app.fill("[data-instances-search]", "zulu");
    await expect(app.locator("[data-instances-empty]")).toBeVisible();
    await app.fill("[data-instances-search]", "");

    await app.locator("[data-instance=Echo] [data-star]").first().click();
    await expect.poll(() => groups(app)).toEqual(["starred", "quilt", "fabric", "neoforge", "forge", "vanilla"]);
    await expect.poll(() => cards(app)).toEqual(["Echo", "Delta", "Alpha", "Foxtrot", "Echo", "Bravo", "Charlie"]);
    // The cards change at once; the file once the save has landed.
    await expect.poll(() => readFileSync(join(launcher.dataRoot, "instances", "Echo", "instance.toml"), "utf8")).toMatch(/starred/);
    await app.selectOption("[data-instances-group]", "none");
    await expect.poll(() => groups(app)).toEqual(["starred", "all"]);

    // j and k walk the cards outside text fields.
    await app.locator("[data-instance=Alpha] .card-main").first().click();
    await app.locator("body").press("j");
    await expect(app.locator("[data-current-instance]")).toHaveText("Bravo");
    await app.locator("body").press("ArrowUp");
    await expect(app.locator("[data-current-instance]")).toHaveText("Alpha");
  });
});

test("instance settings typed quickly end with the last text on disk", async ({ app, launcher }) => {
  await createSix(launcher);
  await app.reload();
  await app.locator("[data-instance=Alpha] .card-main").first().click();
  await app.click("[data-open-instance-settings]");
  const name = app.locator("[data-instance-setting] input").first();
  await expect(name).toHaveValue("Alpha");
  await name.fill("");
  await name.pressSequentially("Alpha renamed while typing fast", { delay: 0 });
  const toml = () => readFileSync(join(launcher.dataRoot, "instances", "Alpha", "instance.toml"), "utf8");
  await expect.poll(toml).toMatch(/name = "Alpha renamed while typing fast"/);

  // The switch of the instance's own settings copies the launcher's and saves them.
  await app.click("[data-enable-instance-settings]");
  await expect.poll(toml).toMatch(/enable_instance_specific_settings = true/);
  await expect.poll(toml).toMatch(/max_memory = 2048/);
  await app.locator("[data-panel-backdrop]").click({ position: { x: 10, y: 10 } });
  await expect(app.locator("[data-instance-setting]")).toHaveCount(0);
  await expect(app.locator("[data-current-instance]")).toHaveText("Alpha renamed while typing fast");
});
