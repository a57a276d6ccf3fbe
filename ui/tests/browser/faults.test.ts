// What the interface does when things go wrong around it: a component that fails while drawing, a language
// the configuration names that the interface does not have.

import { expect, expectNoCutText, expectNoRawKeys, test } from "./fixture";

test("a component failing to draw shows the error view, and its message and stack reach the log", async ({
  page,
  launcher,
  problems,
}, testInfo) => {
  // The launcher answers the instance list with a record the game page cannot draw (an instance without its
  // configuration): nothing in the interface is there to provoke this, the answer is changed on its way.
  await page.route(`${launcher.base}/ipc`, async (route) => {
    const body = route.request().postDataJSON() as { cmd: string };
    if (body.cmd !== "plugin:instance|cmd_list_instances") return route.continue();
    await route.fulfill({ json: { ok: [{ id: "broken", installed: false, last_played: null, has_background: false }] } });
  });
  await launcher.open(page);

  const fallback = page.locator("[data-fallback]");
  await expect(fallback).toBeVisible();
  await expect(fallback.locator("h1")).toHaveText("Something went wrong");
  await expect(page.locator("#window")).toBeHidden();
  await expect(fallback.locator("[data-fallback-reload]")).toHaveText("Reload");
  await expectNoRawKeys(page);
  await expectNoCutText(page);
  await page.screenshot({ path: testInfo.outputPath("fallback.png") });

  // Name, message and the stack's frames, not "{}".
  await expect.poll(() => launcher.logErrors().join("\n")).toMatch(/The interface stopped on an error/);
  const logged = launcher.log();
  expect(logged).toMatch(/TypeError: Cannot read properties of undefined \(reading '\w+'\)/);
  expect(logged).toMatch(/(\n|\\n)\s+at .+\/assets\/index-[\w-]+\.js:\d+:\d+/);
  // Each component the record breaks reports once; the view is shown once.
  const reported = problems.splice(0);
  expect(reported.length).toBeGreaterThan(0);
  for (const p of reported) expect(p).toMatch(/^The interface stopped on an error/);
  await expect(page.locator("[data-fallback]")).toHaveCount(1);

  // Reloading with a sound answer brings the interface back.
  await page.unroute(`${launcher.base}/ipc`);
  await fallback.locator("[data-fallback-reload]").click();
  await expect(page.locator("[data-current-instance]")).toHaveText("no instance selected!");
});

test.describe("a language outside the twelve in config.toml", () => {
  test.use({ configToml: 'language = "it_it"\n', systemLanguage: "de_DE.UTF-8" });

  test("counts as absent: the system language, and the settings show Follow system", async ({ app, launcher }) => {
    await expect(app.locator("[data-search] .placeholder")).toHaveText("Suchen oder Befehl ausführen");
    await app.click("[data-nav=settings]");
    await expect(app.locator("[data-setting=language]")).toHaveValue("");
    await expect(app.locator("[data-setting=language] option:checked")).toHaveText("Wie im System");
    // Nothing was written over the player's value by looking at it.
    expect((await launcher.call("plugin:config|cmd_load_config_file")).language).toBe("it_it");
  });
});
