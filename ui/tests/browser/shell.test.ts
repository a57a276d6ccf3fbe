// The embedded interface served by the bridge: its start on a fresh data root, navigation, palette, language
// and the stored current instance.

import { expect, test } from "./fixture";

test("a fresh data root starts on the game page without an error, the token out of the address", async ({
  page,
  launcher,
  problems,
}) => {
  void problems;
  const scripts: string[] = [];
  page.on("request", (r) => void (r.resourceType() === "script" && scripts.push(new URL(r.url()).pathname)));
  const response = await page.goto(`${launcher.base}/#token=${launcher.token}`);
  expect(response?.status()).toBe(200);
  // The messages come compiled: the page runs under a policy without eval.
  const policy = response?.headers()["content-security-policy"];
  expect(policy).toMatch(/script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  expect(policy).not.toMatch(/unsafe-eval/);

  await expect(page.locator("[data-current-instance]")).toHaveText("no instance selected!");
  await expect(page.locator("main")).toHaveAttribute("data-page", "game");
  expect(page.url()).toBe(`${launcher.base}/`);
  expect(await page.evaluate(() => sessionStorage.getItem("tovel.bridgeToken"))).toBe(launcher.token);

  // The page's console reaches the launcher's log; the start logged no error (an instances folder that does
  // not exist yet is an empty list, not a failure).
  await expect.poll(() => launcher.log()).toMatch(/Frontend loaded/);
  expect(launcher.logErrors()).toEqual([]);
  // The start-up update check failed quietly: the interface shows nothing for it.
  await expect(page.locator("[data-update-indicator]")).toHaveCount(0);
  // Only the Chinese and English sets are part of the page; the others are fetched when chosen.
  expect(scripts.filter((s) => /\/[a-z]{2}_[a-z]{2}-[\w-]+\.js$/.test(s))).toEqual([]);
});

test("settings and back, through the title bar and the page's own back button", async ({ app }) => {
  await app.click("[data-nav=settings]");
  await expect(app.locator("main")).toHaveAttribute("data-page", "settings");
  await expect(app.locator("[data-nav=settings]")).toHaveAttribute("aria-current", "page");
  await app.click("[data-settings-back]");
  await expect(app.locator("main")).toHaveAttribute("data-page", "game");
});

test("the palette follows a light system, then the player's choice, and reaches config.toml", async ({ app, launcher }) => {
  expect(await app.evaluate(() => document.body.className)).toBe("theme-Latte");
  await app.click("[data-nav=settings]");
  await app.click("[data-tab=appearance]");
  const follow = app.locator('[data-setting="appearance.palette_follow_system"]');
  await follow.click();
  await expect(follow).toHaveAttribute("aria-checked", "false");
  await expect(app.locator("body")).toHaveClass("theme-Mocha");
  // While the palette changes, one class on the body lets every colour below it move together.
  await app.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { seen: string[] }).seen = seen;
    new MutationObserver((changes) => {
      for (const c of changes) {
        const el = c.target as Element;
        if (el === document.body) seen.push(el.className);
        else if (el.classList.contains("changing-theme")) seen.push(`also on ${el.tagName}`);
      }
    }).observe(document.body, { attributes: true, attributeFilter: ["class"], subtree: true });
  });
  await app.click("[data-palette=Latte]");
  await expect(app.locator("body")).toHaveClass("theme-Latte");
  await expect(app.locator("body")).toHaveClass("theme-Latte");
  const seen = await app.evaluate(() => (window as unknown as { seen: string[] }).seen);
  expect([...new Set(seen)]).toEqual(["theme-Latte changing-theme", "theme-Latte"]);
  await app.click("[data-palette=Mocha]");
  await app.click("[data-tab=accessibility]");
  await app.click('[data-setting="accessibility.high_contrast_mode"]');
  await expect(app.locator("body")).toHaveClass("theme-Mocha-hc");

  await expect
    .poll(async () => {
      const saved = await launcher.call("plugin:config|cmd_load_config_file");
      return [saved.appearance.palette, saved.appearance.palette_follow_system, saved.accessibility.high_contrast_mode];
    })
    .toEqual(["Mocha", false, true]);
});

test("the language switches every text at once, and comes back with the page", async ({ app }) => {
  const fetched: string[] = [];
  app.on("request", (r) => void fetched.push(new URL(r.url()).pathname));
  const search = app.locator("[data-search] .placeholder");
  await expect(search).toHaveText("Search or run a command");
  await app.click("[data-nav=settings]");
  await app.selectOption("[data-setting=language]", "de_de");
  // German is not part of the page until chosen: its messages arrive first, then every text changes together.
  await expect(search).toHaveText("Suchen oder Befehl ausführen");
  expect(fetched.filter((p) => /\/assets\/[a-z]{2}_[a-z]{2}-/.test(p))).toEqual([expect.stringMatching(/\/de_de-[\w-]+\.js$/)]);
  await app.selectOption("[data-setting=language]", "zh_cn");
  await expect(search).toHaveText("搜索或执行命令");
  await expect(app.locator("[data-tab=about]")).toHaveText("关于");
  await expect.poll(async () => (await app.evaluate(() => document.documentElement.lang))).toBe("zh-cn");
  await app.reload();
  await expect(search).toHaveText("搜索或执行命令");
});

test("a stored current instance deleted meanwhile gives way to the first of the list", async ({ app, launcher }) => {
  const current = app.locator("[data-current-instance]");
  for (const name of ["Alpha", "Beta"]) {
    await launcher.call("plugin:instance|cmd_create_instance", {
      config: { name, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
      id: name,
    });
  }
  await app.evaluate(() => localStorage.setItem("currentInstanceId", "Beta"));
  await app.reload();
  await expect(current).toHaveText("Beta");
  await launcher.call("plugin:instance|cmd_delete_instance", { id: "Beta" });
  await app.reload();
  await expect(current).toHaveText("Alpha");
  expect(await app.evaluate(() => localStorage.getItem("currentInstanceId"))).toBe("Alpha");
  await expect(app.locator("[data-instance]")).toHaveCount(1);
});
