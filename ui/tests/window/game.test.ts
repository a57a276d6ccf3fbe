// The game page in the real window: six instances, the new-instance dialog on its loader step and the launch
// page while the game installs, in two languages, a light and a dark palette and the smallest and a large
// window, all in one start of the window; every text whole and no message key shown.

import type { LanguageCode, PaletteName } from "../../src/types";
import { createSix } from "../browser/sixInstances";
import { expect, pictureAndCheck, setLook, setSize, test } from "./fixture";

// The scene's camera stands still: a moving one redraws every frame in software and slows the whole desktop down.
test.use({
  fakes: ["vendor", "loaders"],
  configToml: 'language = "en_us"\n[appearance]\npalette_follow_system = false\nbackground_camera_move = false\n',
});

const SIZES = [
  [840, 532],
  [1600, 1000],
] as const;

test("six instances, a new instance's loader step and a launch that installs", async ({ window, launcher }) => {
  // Eight looks of three views each, in a real web view.
  test.setTimeout(900_000);
  await createSix(launcher);
  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
  const steve = (await launcher.call("plugin:account|cmd_list_accounts")).offline[0];
  const config = await launcher.call("plugin:config|cmd_load_config_file");
  await launcher.call("plugin:config|cmd_save_config", { config: { ...config, current_account: { type: "Offline", data: steve } } });
  await window.driver.navigate().refresh();
  await window.click("[data-instance=Alpha] [data-star]");
  await window.driver.executeScript("document.querySelector('[data-instance=Delta] .card-main').scrollIntoView()");
  await window.click("[data-instance=Delta] .card-main");

  // The install's request never leaves the page: the launch stays on its install stage until it is cancelled.
  await window.driver.executeScript(`
    const proto = Object.getPrototypeOf(window.webkit.messageHandlers.tovel);
    const send = proto.postMessage;
    proto.postMessage = function (m) {
      if (JSON.parse(m).cmd !== "plugin:install|cmd_spawn_install_task") send.call(this, m);
    };`);

  const found: Record<string, unknown> = {};
  for (const [width, height] of SIZES) {
    await setSize(window, width, height);
    for (const language of ["en_us", "zh_cn"] as LanguageCode[]) {
      for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
        await setLook(window, { language, palette });
        const name = `${language}-${palette}-${width}x${height}`;
        await window.click("[data-nav=game]");
        await window.find("[data-instance=Delta]");
        await window.driver.executeScript("document.querySelector('[data-instances-list]')?.scrollTo({ top: 0 })");
        await pictureAndCheck(window, found, `game-${name}`);

        await window.click("[data-new-instance], [data-create-instance]");
        await window.click('[role=dialog] [data-version="1.20.4"]');
        await window.until("the loaders checked", async () => (await window.driver.findElements({ css: "[data-loader-busy]" })).length === 0);
        await window.click("[data-loader-type] option[value=Fabric], select[data-loader-type] option[value=Fabric]");
        await window.click("[data-choose-loader-version]");
        await window.find('[data-loader-version="0.15.7"]');
        await pictureAndCheck(window, found, `create-loader-${name}`);
        await (await window.find("[role=dialog]")).sendKeys("\uE00C");
        await window.until("the dialog closed", async () => (await window.driver.findElements({ css: "[role=dialog]" })).length === 0);

        await window.click("[data-launch]");
        await window.find("[data-launch-stage]");
        await window.until("the install stage", async () => (await window.text("[data-launch-stage]")) !== "");
        await pictureAndCheck(window, found, `launch-${name}`);
        await window.click("[data-cancel-launch]");
        await window.find("main[data-page=game]");
      }
    }
  }
  expect(found, "text cut off by its box, or message keys shown as text, by view").toEqual({});
});
