// A Microsoft sign-in in the real window whose callback comes back the way a browser sends it: as a second
// start of the program with the tovel-launcher:// address, handed over to the running window over the session
// bus. Then the accounts page, checked in every language and pictured in every palette.

import { checkAndPicture, expect, test } from "./fixture";

test.use({ fakes: ["signin"], configToml: 'language = "en_us"\n[appearance]\npalette_follow_system = false\n' });

test("a sign-in callback handed over by a second start adds the account", async ({ window, launcher }) => {
  await window.click("[data-test=footer-not-logged-in]");
  const address = await window.driver.executeScript<string>("return arguments[0].value", await window.find("[data-test=ms-address]"));
  const state = new URL(address).searchParams.get("state")!;
  expect(state).toMatch(/^[0-9a-f]{32}$/);
  await window.picture("signin-microsoft-en_us");

  const callback = `tovel-launcher://oauth2/microsoft/callback?code=${encodeURIComponent("M.auth&code=+%")}&state=${state}`;
  // A callback with another state is handed over too, and ignored.
  const wrongState = (state[0] === "0" ? "1" : "0") + state.slice(1);
  expect(await window.startAgain([`tovel-launcher://oauth2/microsoft/callback?code=x&state=${wrongState}`])).toBe(0);
  expect(await window.startAgain([callback])).toBe(0);
  await window.until("the sign-in dialog to close", async () => (await window.driver.executeScript(
    "return document.querySelector('[role=dialog]') === null",
  )) === true, 60_000);
  const accounts = await launcher.call("plugin:account|cmd_list_accounts");
  expect(accounts.microsoft.map((a) => a.profile.profile_name)).toEqual(["Steve"]);
  // The code never reaches the log or the output.
  expect(launcher.log()).not.toContain("M.auth");
  expect(window.output()).not.toContain("M.auth");

  await checkAndPicture(window, "accounts", async () => {
    await window.click("[data-nav=game]");
    await window.click("[data-test=footer-avatar]");
    await window.find("main[data-page=accounts]");
  });
});
