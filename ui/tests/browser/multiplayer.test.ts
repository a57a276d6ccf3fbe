// The multiplayer dialog's views, pictured; without the rooms extension the manager stands at "waiting". Two
// launchers on two data roots meet in a room through the stand-in rooms library.

import type { Page } from "@playwright/test";

import { installRoomsLibrary } from "../roomsLibrary";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, startLauncher, test } from "./fixture";

const SCREENS = "../build/screens/views";

// The dialog opened afresh on one of its views.
async function openView(app: Page, view: string): Promise<void> {
  await app.evaluate((component) => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, { open(n: string, f: unknown): void; close(n: string): void }> } } } } };
    const dialogs = host.__vue_app__.config.globalProperties.$pinia._s.get("dialog")!;
    dialogs.close("multiplayerExtension");
    dialogs.open("multiplayerExtension", { currentComponent: component });
  }, view);
}

for (const [language, palette] of [
  ["en_us", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Latte"],
  ["zh_cn", "Mocha"],
] as const) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      configToml: lookToml(language, palette),
      allowPageErrors: true,
    });

    test("pictures of the multiplayer description and manager", async ({ app }) => {
      const open = (view: string) => openView(app, view);
      await open("downloadDescription");
      await expect(app.locator("[data-test=mp-start-download]")).toBeVisible();
      await expectNoCutText(app.getByRole("dialog"));
      await expectNoRawKeys(app);
      await app.screenshot({ path: `${SCREENS}/multiplayer-description-${language}-${palette}.png` });
      await open("manager");
      await expect(app.locator("[data-test=mp-create]")).toBeVisible();
      await expectNoCutText(app.getByRole("dialog"));
      await app.screenshot({ path: `${SCREENS}/multiplayer-manager-${language}-${palette}.png` });
      await app.click("[data-test=mp-join]");
      await app.fill("[data-test=mp-code]", "U/0000-0000-0000-0000");
      await expect(app.locator("[data-test=mp-join-submit]")).toBeEnabled();
      await app.fill("[data-test=mp-code]", "U/0000-0000-0000-000O");
      await expect(app.locator("[data-test=mp-join-submit]")).toBeDisabled();
      await expectNoCutText(app.getByRole("dialog"));
      await app.screenshot({ path: `${SCREENS}/multiplayer-join-${language}-${palette}.png` });

      // Opened again on the manager: its choices, not the code typed above.
      await open("manager");
      await expect(app.locator("[data-test=mp-create]")).toBeVisible();
      await expect(app.locator("[data-test=mp-code]")).toHaveCount(0);
    });

    test("a download no source answers ends in its failure, with a retry", async ({ app }) => {
      await openView(app, "downloadDescription");
      await app.click("[data-test=mp-start-download]");
      // Every host of these runs is a fake that answers 404.
      await expect(app.locator("[data-test=mp-download-failed]")).toBeVisible({ timeout: 60_000 });
      await expect(app.locator("[data-test=mp-retry-download]")).toBeEnabled();
      await settled(app);
      await expectNoCutText(app.getByRole("dialog"));
      await expectNoRawKeys(app);
      await app.screenshot({ path: `${SCREENS}/multiplayer-download-failed-${language}-${palette}.png` });
      await app.click("[data-test=mp-retry-download]");
      await expect(app.locator("[data-test=mp-download-failed]")).toBeVisible({ timeout: 60_000 });
      await app.keyboard.press("Escape");
      await expect(app.getByRole("dialog")).toHaveCount(0);
    });
  });
}

// The player's offline account made current, then the footer's multiplayer button.
async function openRooms(page: Page, launcher: Launcher, name: string, uuid: string): Promise<void> {
  await launcher.call("plugin:account|cmd_offline_add_account", { name, uuid });
  await page.evaluate(async () => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, () => unknown>> } } } } };
    const accounts = host.__vue_app__.config.globalProperties.$pinia._s.get("accounts")!;
    await accounts.reloadFromFile();
    accounts.selectNextAccount();
  });
  await page.click("[data-test=footer-multiplayer]");
  await expect(page.locator("[data-test=mp-manager]")).toHaveAttribute("data-state", "waiting");
}

test.describe("two launchers", () => {
  test.use({ configToml: '[appearance]\npalette_follow_system = false\npalette = "Mocha"\n' });

  test("share a room: the guest joins with the host's code, both list both players, leaving ends it for both", async ({
    app,
    launcher,
    browser,
  }) => {
    // Two launchers, two pages and a room between them: more than the default minute on a busy machine.
    test.setTimeout(150_000);
    const second = await startLauncher({ fakes: [], configToml: null, systemLanguage: "zh_CN.UTF-8", env: {} });
    const guestPage = await browser.newPage({ viewport: { width: 840, height: 532 } });
    try {
      installRoomsLibrary(launcher.dataRoot);
      installRoomsLibrary(second.launcher.dataRoot);
      await second.launcher.open(guestPage);
      await openRooms(app, launcher, "Alice", "11111111-1111-3111-8111-111111111111");
      await openRooms(guestPage, second.launcher, "Bob", "22222222-2222-3222-8222-222222222222");

      const host = app.locator("[data-test=mp-manager]");
      const guest = guestPage.locator("[data-test=mp-manager]");
      await app.click("[data-test=mp-create]");
      await expect(host).toHaveAttribute("data-state", "host-ok", { timeout: 30_000 });
      const code = (await app.locator("[data-test=mp-room-code] span").textContent())!.trim();
      expect(code).toMatch(/^U\/[0-9A-HJ-NP-Z]{4}(-[0-9A-HJ-NP-Z]{4}){3}$/);

      await guestPage.click("[data-test=mp-join]");
      await guestPage.fill("[data-test=mp-code]", ` ${code} `);
      await guestPage.click("[data-test=mp-join-submit]");
      await expect(guest).toHaveAttribute("data-state", "guest-ok", { timeout: 30_000 });

      const players = (page: Page) => page.locator("[data-test=mp-players] .player-name");
      await expect(players(app)).toHaveText(["Alice", "Bob"], { timeout: 30_000 });
      await expect(players(guestPage)).toHaveText(["Bob", "Alice"], { timeout: 30_000 });
      // The host's tag goes with the host on both sides.
      await expect(app.locator("[data-test=mp-players] li").first().locator(".tag")).toHaveCount(1);
      await expect(guestPage.locator("[data-test=mp-players] li").nth(1).locator(".tag")).toHaveCount(1);

      await settled(app);
      await expectNoCutText(app.getByRole("dialog"));
      await expectNoCutText(guestPage.getByRole("dialog"));
      await app.screenshot({ path: `${SCREENS}/multiplayer-host-ok-en_us-Mocha.png` });
      await guestPage.screenshot({ path: `${SCREENS}/multiplayer-guest-ok-zh_cn.png` });

      // The guest leaves: it is back at the start and the host lists itself alone; the host closes the room.
      await guestPage.click("[data-test=mp-leave]");
      await expect(guest).toHaveAttribute("data-state", "waiting");
      await expect(guestPage.locator("[data-test=mp-create]")).toBeVisible();
      await expect(players(app)).toHaveText(["Alice"], { timeout: 30_000 });
      await app.click("[data-test=mp-leave]");
      await expect(host).toHaveAttribute("data-state", "waiting");
      await expect(app.locator("[data-test=mp-create]")).toBeVisible();
    } finally {
      await guestPage.close();
      await second.stop();
      second.remove();
    }
  });
});
