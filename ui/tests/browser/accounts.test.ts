// Adding and deleting accounts through the bridge against the loopback sign-in fakes.

import type { Page, Route } from "@playwright/test";

import type { Accounts, Config } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

test.use({ fakes: ["signin"] });

// The page's stores, reached through the application the page mounted: the footer that opens these views
// belongs to the game page, and these tests exercise the dialogs and the accounts page on their own.
async function openDialog(page: Page, name: string): Promise<void> {
  await page.evaluate((dialog) => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, (...a: unknown[]) => void>> } } } } };
    host.__vue_app__.config.globalProperties.$pinia._s.get("dialog")!.open(dialog);
  }, name);
}

async function goTo(page: Page, target: string): Promise<void> {
  await page.evaluate((where) => {
    const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, Record<string, (...a: unknown[]) => unknown>> } } } } };
    const stores = host.__vue_app__.config.globalProperties.$pinia._s;
    void (stores.get("accounts")!.reloadFromFile() as Promise<void>).then(() => stores.get("navigation")!.navigate(where));
  }, target);
  await expect(page.locator(`main[data-page=${target}]`)).toBeVisible();
}

async function currentAccount(call: () => Promise<Config>): Promise<Config["current_account"]> {
  return (await call()).current_account;
}

const dialog = (page: Page) => page.getByRole("dialog");

test("a device-code sign-in shows the code and a running countdown, then adds the account", async ({ app, launcher }) => {
  await openDialog(app, "accountAdd");
  // Every busy text the view shows on the way, as the view shows it.
  await app.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { busyTexts: string[] }).busyTexts = seen;
    new MutationObserver(() => {
      const text = document.querySelector("[data-test=device-busy]")?.textContent?.trim();
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await app.click("[data-test=ms-device]");
  await expect(app.locator("[data-test=device-code]")).toHaveText("WXYZ-1234");
  const countdown = app.locator("[data-test=device-countdown]");
  await expect(countdown).toHaveText(/Expires in 1[45] min \d\d s/);
  const first = await countdown.textContent();
  await expect(countdown).not.toHaveText(first!);
  // The other tabs are locked while the sign-in runs.
  await expect(app.locator("[data-test=account-tab-offline]")).toBeDisabled();

  await expect(dialog(app)).toBeHidden({ timeout: 30_000 });
  const busy = await app.evaluate(() => (window as unknown as { busyTexts: string[] }).busyTexts);
  expect(busy).toContain("Requesting a device code");
  expect(busy.some((t) => /Xbox|XSTS|Minecraft|profile|Saving/.test(t))).toBe(true);

  const accounts: Accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.microsoft.map((a) => a.profile.profile_name)).toEqual(["Steve"]);
  await expect.poll(async () => (await currentAccount(() => launcher.call("plugin:config|cmd_load_config_file")))?.type).toBe("Microsoft");
  await goTo(app, "accounts");
  await expect(app.locator("[data-test=selected-name]")).toHaveText("Steve");
  await expect(app.locator("[data-test=default-mark]")).toHaveCount(1);
  // Nothing of the sign-in's secrets reaches the log.
  expect(launcher.log()).not.toMatch(/WXYZ-1234|M\.auth|access_token"\s*:\s*"[^"]/);
});

test("the browser sign-in takes only a callback with its own state", async ({ app, launcher }) => {
  await openDialog(app, "accountAdd");
  // The address is built once the launcher has handed over its client id and identity host.
  await expect(app.locator("[data-test=ms-address]")).toHaveValue(/^http:\/\/127\.0\.0\.1:\d+\/consumers\//);
  const address = await app.locator("[data-test=ms-address]").inputValue();
  const state = new URL(address).searchParams.get("state")!;
  expect(state).toMatch(/^[0-9a-f]{32}$/);
  const code = encodeURIComponent("M.auth&code=+%");
  const emit = (url: string) => launcher.call("plugin:event|emit", { event: "deep-link://new-url", payload: [url] });

  // A state one character off (never the state itself, whatever its first character is).
  const wrongState = (state[0] === "0" ? "1" : "0") + state.slice(1);
  await emit(`tovel-launcher://oauth2/microsoft/callback?code=${code}&state=${wrongState}`);
  await emit(`tovel-launcher://oauth2/other?code=${code}&state=${state}`);
  // Ignored: no sign-in started, so the form stands and nothing failed.
  await expect(app.locator("[data-test=ms-sign-in]")).toBeVisible();
  expect(await launcher.call("plugin:account|cmd_list_accounts")).toMatchObject({ microsoft: [] });

  await emit(`tovel-launcher://oauth2/microsoft/callback?code=${code}&state=${state}`);
  await expect(dialog(app)).toBeHidden({ timeout: 30_000 });
  const accounts: Accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.microsoft.map((a) => a.profile.profile_name)).toEqual(["Steve"]);
});

// The identity platform holds the sign-in (the page's request to start it waits) until the launcher is told to
// cancel it, which it answers as the launcher does: the task ends "Aborted".
async function holdSignIn(app: Page): Promise<{ cancels: () => number }> {
  let held: Route | null = null;
  let cancels = 0;
  await app.route("**/ipc", async (route) => {
    const cmd = (route.request().postDataJSON() as { cmd?: string }).cmd;
    if (cmd === "plugin:account|cmd_spawn_microsoft_login_task") {
      held = route;
      return;
    }
    if (cmd === "plugin:account|cmd_cancel_microsoft_login_task") {
      cancels++;
      await held?.fulfill({ json: { err: { kind: "Aborted", message: "cancelled" } } });
      held = null;
    }
    await route.continue();
  });
  return { cancels: () => cancels };
}

async function startBrowserSignIn(app: Page, launcher: Launcher): Promise<void> {
  await openDialog(app, "accountAdd");
  await expect(app.locator("[data-test=ms-address]")).toHaveValue(/state=/);
  const state = new URL(await app.locator("[data-test=ms-address]").inputValue()).searchParams.get("state")!;
  await launcher.call("plugin:event|emit", {
    event: "deep-link://new-url",
    payload: [`tovel-launcher://oauth2/microsoft/callback?code=abc&state=${state}`],
  });
  await expect(app.locator("[data-test=ms-busy]")).toBeVisible();
}

test("a browser sign-in under way has a way out: its button, Escape and the close button cancel it", async ({ app, launcher }) => {
  const held = await holdSignIn(app);
  await startBrowserSignIn(app, launcher);
  await app.click("[data-test=ms-cancel]");
  await expect(app.locator("[data-test=ms-sign-in]")).toBeVisible();
  await expect(dialog(app)).toBeVisible();
  await expect(dialog(app).getByRole("alert")).toHaveCount(0);
  expect(held.cancels()).toBe(1);

  await startBrowserSignIn(app, launcher);
  await app.keyboard.press("Escape");
  await expect(dialog(app)).toBeHidden();
  await expect.poll(() => held.cancels()).toBe(2);

  await startBrowserSignIn(app, launcher);
  await dialog(app).getByRole("button", { name: "Close dialog" }).click();
  await expect(dialog(app)).toBeHidden();
  await expect.poll(() => held.cancels()).toBe(3);
  expect(await launcher.call("plugin:account|cmd_list_accounts")).toMatchObject({ microsoft: [] });
});

for (const [language, palette] of [
  ["en_us", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Latte"],
  ["zh_cn", "Mocha"],
] as const) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      viewport: { width: 840, height: 532 },
      configToml: lookToml(language, palette),
    });
    test("pictures of a browser sign-in under way", async ({ app, launcher }) => {
      await holdSignIn(app);
      await startBrowserSignIn(app, launcher);
      await settled(app);
      await expectNoCutText(dialog(app));
      await expectNoRawKeys(app);
      await app.screenshot({ path: `../build/screens/views/microsoft-signing-in-${language}-${palette}.png` });
    });
  });
}

test("Yggdrasil: one profile is added without asking, several let the player choose", async ({ app, launcher }) => {
  const root = launcher.fakes.yggdrasil_api_root as string;
  const signIn = async (user: string) => {
    await openDialog(app, "accountAdd");
    await app.click("[data-test=account-tab-yggdrasil]");
    await app.fill("[data-test=ygg-root]", root);
    await expect(app.locator("[data-test=ygg-server]")).toHaveText("Sign-in service: Fake Skins");
    await app.fill("[data-test=ygg-user]", user);
    await app.fill("[data-test=ygg-password]", "secret");
    await app.click("[data-test=ygg-submit]");
  };

  await signIn("steve@example.test");
  await expect(dialog(app)).toBeHidden();
  let accounts: Accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.yggdrasil.map((a) => a.profile.name)).toEqual(["Steve"]);

  await signIn("alex@example.test");
  const rows = app.locator("[data-test=ygg-profile]");
  await expect(rows).toHaveCount(2);
  const steve = app.getByRole("checkbox", { name: "Steve (already added)" });
  await expect(steve).toBeDisabled();
  await expect(app.locator("[data-test=ygg-add]")).toBeDisabled();
  await app.getByRole("checkbox", { name: "Alex", exact: true }).check();
  await app.click("[data-test=ygg-add]");
  await expect(dialog(app)).toBeHidden();
  accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.yggdrasil.map((a) => a.profile.name).sort()).toEqual(["Alex", "Steve"]);
  expect(launcher.log()).not.toContain("secret");
});

test("an offline profile with a typed UUID that is none is refused; deleting the current account picks the next", async ({ app, launcher }) => {
  await openDialog(app, "accountAdd");
  await app.click("[data-test=account-tab-offline]");
  await app.fill("[data-test=offline-name]", "Notch");
  await app.click("[data-test=offline-advanced]");
  await app.fill("[data-test=offline-uuid]", "0000-not-a-uuid");
  await expect(app.getByText("The UUID entered is not valid")).toBeVisible();
  await expect(app.locator("[data-test=offline-create]")).toBeDisabled();
  await app.fill("[data-test=offline-uuid]", "069A79F444E94726A5BEFCA90E38AAF5");
  await app.click("[data-test=offline-create]");
  await expect(dialog(app)).toBeHidden();

  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Zed", uuid: "11111111-2222-3333-4444-555555555555" });
  await goTo(app, "accounts");
  await expect(app.locator("[data-test=account-row]")).toHaveCount(2);
  // Zed becomes the default, then goes: the first account in the order (Notch) is current again.
  await app.locator("[data-test=account-row]", { hasText: "Zed" }).click();
  await app.click("[data-test=make-default]");
  await expect(app.locator("[data-test=account-row]", { hasText: "Zed" }).locator("[data-test=default-mark]")).toBeVisible();
  await app.click("[data-test=delete-account]");
  await app.click("[data-test=confirm-delete-account]");
  await expect(app.locator("[data-test=account-row]")).toHaveCount(1);
  await expect(app.locator("[data-test=account-row]", { hasText: "Notch" }).locator("[data-test=default-mark]")).toBeVisible();
  await expect.poll(async () => (await currentAccount(() => launcher.call("plugin:config|cmd_load_config_file")))?.type).toBe("Offline");
  const accounts: Accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.offline.map((a) => [a.name, a.uuid])).toEqual([["Notch", "069a79f4-44e9-4726-a5be-fca90e38aaf5"]]);
});

const SCREENS = "../build/screens/views";
for (const [language, palette] of [
  ["en_us", "Latte"],
  ["en_us", "Mocha"],
  ["de_de", "Latte"],
  ["de_de", "Mocha"],
  ["zh_cn", "Latte"],
  ["zh_cn", "Mocha"],
] as const) {
  test.describe(`${language} in ${palette}`, () => {
    test.use({
      configToml: lookToml(language, palette),
    });

    test("pictures of the accounts page and the add-account tabs", async ({ app, launcher }) => {
      await launcher.call("plugin:account|cmd_offline_add_account", { name: "Notch", uuid: "069a79f4-44e9-4726-a5be-fca90e38aaf5" });
      await launcher.call("plugin:account|cmd_offline_add_account", { name: "Alexandria_Long_Name", uuid: "11111111-2222-3333-4444-555555555555" });
      await goTo(app, "accounts");
      await expect(app.locator("[data-test=selected-name]")).toHaveText("Notch");
      await expectNoCutText(app.locator("main"));
      await expectNoRawKeys(app);
      await app.screenshot({ path: `${SCREENS}/accounts-${language}-${palette}-840.png` });
      await app.setViewportSize({ width: 1600, height: 1000 });
      await app.screenshot({ path: `${SCREENS}/accounts-${language}-${palette}-1600.png` });
      await app.setViewportSize({ width: 840, height: 532 });
      await openDialog(app, "accountAdd");
      for (const tab of ["microsoft", "yggdrasil", "offline"]) {
        await app.click(`[data-test=account-tab-${tab}]`);
        await expectNoCutText(dialog(app));
        await expectNoRawKeys(app);
        await app.screenshot({ path: `${SCREENS}/account-add-${tab}-${language}-${palette}.png` });
      }
    });
  });
}

test.describe("the activity calendar at the smallest window", () => {
  const LANGUAGES = ["zh_cn", "zh_tw", "en_us", "ja_jp", "ko_kr", "de_de", "fr_fr", "es_es", "pt_br", "ru_ru", "tr_tr", "pl_pl"];

  test("shows month names that neither run into each other nor out of the calendar, in every language", async ({ app, launcher }) => {
    await launcher.call("plugin:account|cmd_offline_add_account", { name: "Notch", uuid: "069a79f4-44e9-4726-a5be-fca90e38aaf5" });
    await goTo(app, "accounts");
    for (const code of LANGUAGES) {
      await app.evaluate((language) => {
        const host = document.querySelector("#window") as unknown as { __vue_app__: { config: { globalProperties: { $pinia: { _s: Map<string, { config: { language: string } }> } } } } };
        host.__vue_app__.config.globalProperties.$pinia._s.get("global_config")!.config.language = language;
      }, code);
      await expect(app.locator("html")).toHaveAttribute("lang", code.replace("_", "-"));
      const faults = () =>
        app.evaluate(() => {
          const grid = document.querySelector(".calendar .grid")!.getBoundingClientRect();
          const shown = [...document.querySelectorAll<HTMLElement>(".calendar .month")]
            .filter((m) => getComputedStyle(m).visibility !== "hidden")
            .map((m) => ({ text: m.textContent, box: m.getBoundingClientRect() }));
          const out: string[] = [];
          if (shown.length < 6) out.push(`only ${shown.length} months named`);
          const months = document.querySelectorAll<HTMLElement>(".calendar .month");
          if (getComputedStyle(months[months.length - 1]).visibility === "hidden") out.push("the current month unnamed");
          shown.forEach((m, i) => {
            if (m.box.right > grid.right + 1) out.push(`${m.text} runs out of the calendar`);
            const next = shown[i + 1];
            if (next && m.box.right + 2 > next.box.left) out.push(`${m.text} runs into ${next.text}`);
          });
          return out;
        });
      await expect.poll(faults, { message: code }).toEqual([]);
    }
  });
});

test.describe("a build without a Microsoft client id", () => {
  test.use({ fakes: [] });

  test("says so on the Microsoft tab and opens no address", async ({ app }) => {
    await openDialog(app, "accountAdd");
    await expect(dialog(app).getByRole("alert")).toContainText("microsoft_client_id");
    await expect(app.locator("[data-test=ms-address]")).toHaveValue("");
    await expect(app.locator("[data-test=ms-sign-in]")).toBeDisabled();
    await expect(app.locator("[data-test=ms-copy-link]")).toBeDisabled();
  });
});
