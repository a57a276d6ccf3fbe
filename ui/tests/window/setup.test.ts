// The setup wizard in the real window on an empty data root: from the settings to a created instance against
// the loopback game vendor, with its language and palette steps checked in every language and pictured in
// every palette.

import { ALL_LANGUAGES, expect, expectWholeInEveryLanguage, PALETTES, PICTURED, test } from "./fixture";

test.use({ fakes: ["vendor"] });

test("the wizard, from the settings to a created instance", async ({ window, launcher }) => {
  const { driver } = window;
  await window.click("[data-nav=settings]");
  await window.click("[data-open-setup]");
  await window.find("[data-setup-step=language]");

  // Each language is chosen where the player chooses it, and the step shows it whole.
  await expectWholeInEveryLanguage(window, ALL_LANGUAGES, "setup-language", async (code) => {
    await window.click(`[data-language=${code}]`);
    await window.until(`the page in ${code}`, async () =>
      (await driver.executeScript("return document.documentElement.lang")) === code.replace("_", "-"),
    );
  });

  // The palette step in each pictured language and every palette.
  const palettes: Record<string, unknown> = {};
  for (const code of PICTURED) {
    await window.click(`[data-language=${code}]`);
    await window.click("[data-setup-next]");
    await window.find("[data-setup-step=palette]");
    for (const palette of PALETTES) {
      await window.click(`[data-palette=${palette}]`);
      await window.until(`the ${palette} palette`, async () =>
        (await driver.executeScript("return document.body.className")) === `theme-${palette}`,
      );
      await window.settled();
      await window.picture(`setup-palette-${code}-${palette}`);
      const { cut, keys } = await window.offenders();
      if (cut.length || keys.length) palettes[`${code} ${palette}`] = { cut, keys };
    }
    await window.click("[data-setup-back]");
    await window.find("[data-setup-step=language]");
  }
  expect(palettes, "text cut off or message keys on the palette step").toEqual({});

  // On to an instance, in English.
  await window.click("[data-language=en_us]");
  await window.click("[data-setup-next]");
  await window.click("[data-palette=Latte]");
  await window.click("[data-setup-next]");

  await window.click("[data-setup-add-account]");
  await window.click("[data-test=account-tab-offline]");
  await (await window.find("[data-test=offline-name] input, input[data-test=offline-name]")).sendKeys("Steve");
  await window.click("[data-test=offline-create]");
  await window.find("[data-setup-account]");
  await window.click("[data-setup-next]");

  expect(await window.text("[data-java-note]")).toBe("The launcher can install the Java each game version needs");
  await window.click("[data-setup-next]");
  await window.click("[data-setup-next]");

  await window.until("the latest release to be offered", async () => (await window.text("[data-setup-create=release]")) === "Create 26.2");
  await window.picture("setup-create-en_us");
  await window.click("[data-setup-create=release]");
  await window.until("the instance to be created", async () => (await window.text("[data-setup-create=release]")) === "26.2");
  await window.click("[data-setup-next]");

  await window.find("main[data-page=game]");
  await window.until("the new instance in the list", async () =>
    (await driver.executeScript<string>("return document.body.innerText")).includes("Latest release: 26.2"),
  );
  const listed = await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" });
  expect(listed.map((i) => [i.config.name, i.config.runtime.minecraft])).toEqual([["Latest release: 26.2", "26.2"]]);
  const accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.offline.map((a) => a.name)).toEqual(["Steve"]);
});
