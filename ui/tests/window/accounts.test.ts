// The accounts' views in the real window, in two languages and a light and a dark palette, all in one start of
// the window: the accounts page with a year of launches in its calendar and the skin (at both window sizes, the
// calendar fitting its box without a scroll bar), the add-account dialog on each tab, the multiplayer manager
// hosting a room through the stand-in rooms library, the music panel playing a track, and the window's block
// scene with the camera moving and still. Every text whole and no message key shown.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import type { LanguageCode, PaletteName } from "../../src/types";
import { installRoomsLibrary } from "../roomsLibrary";
import { toneWav } from "../wav";
import { expect, pictureAndCheck, setLook, setSize, test, withStores } from "./fixture";

// The scene's camera stands still: a moving one redraws every frame in software and slows the whole desktop down.
test.use({
  fakes: ["signin"],
  configToml:
    'language = "en_us"\n[appearance]\npalette_follow_system = false\nbackground_camera_move = false\n' + "[music]\nenabled = true\nresume_on_startup = false\n",
});

const NOTCH = "069a79f4-44e9-4726-a5be-fca90e38aaf5";

// Launches spread over the past year, a few days busier than others, so every level of the calendar shows.
function launchesOfAYear(): { profile: { Offline: string }; instance_id: string; launch_at_unix_secs: number }[] {
  const now = Math.floor(Date.now() / 1000);
  const out = [];
  for (let day = 0; day < 365; day += 1 + (day % 4)) {
    for (let n = 0; n < ((day * 7) % 13) + (day % 5 === 0 ? 0 : 1); n++) {
      out.push({ profile: { Offline: NOTCH }, instance_id: "survival", launch_at_unix_secs: now - day * 86_400 - n * 60 });
    }
  }
  return out;
}

test("the accounts page, adding an account, a hosted room, music playing and the block scene", async ({ window, launcher }) => {
  // Four looks of eight views each, a room and a track in a real web view.
  test.setTimeout(900_000);
  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Notch", uuid: NOTCH });
  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Alexandria_Long_Name", uuid: "11111111-2222-3333-4444-555555555555" });
  const notch = (await launcher.call("plugin:account|cmd_list_accounts")).offline.find((a) => a.name === "Notch")!;
  const config = await launcher.call("plugin:config|cmd_load_config_file");
  await launcher.call("plugin:config|cmd_save_config", { config: { ...config, current_account: { type: "Offline", data: notch } } });
  const launches = launchesOfAYear();
  writeFileSync(join(launcher.dataRoot, "statistics.json"), JSON.stringify(launches));
  const daysPlayed = new Set(launches.map((l) => new Date(l.launch_at_unix_secs * 1000).toDateString())).size;
  installRoomsLibrary(launcher.dataRoot);
  mkdirSync(join(launcher.dataRoot, "music"), { recursive: true });
  writeFileSync(join(launcher.dataRoot, "music", "Morning Tone.wav"), toneWav(240));
  await window.driver.navigate().refresh();
  await window.find("main[data-page=game]");

  const navigate = (page: string) => withStores(window, `(stores, page) => stores.get("navigation").navigate(page)`, page);
  const openDialog = (name: string) => withStores(window, `(stores, name) => stores.get("dialog").open(name)`, name);
  const closeDialogs = async () => {
    await withStores(window, `(stores) => { for (const d of ["accountAdd", "multiplayerExtension"]) stores.get("dialog").close(d); }`);
    await window.until("no dialog", async () => (await window.driver.findElements({ css: "[role=dialog]" })).length === 0);
  };
  // How far the calendar reaches past a box that scrolls sideways: the page's detail column or a box of its own.
  const calendarSpill = () =>
    window.driver.executeScript<number>(`
      const detail = document.querySelector(".detail");
      const boxes = [detail, ...detail.querySelectorAll(".calendar, .calendar *")]
        .filter((el) => el === detail || ["auto", "scroll"].includes(getComputedStyle(el).overflowX));
      return Math.max(...boxes.map((el) => el.scrollWidth - el.clientWidth));`);

  const found: Record<string, unknown> = {};
  const spills: Record<string, number> = {};
  let hosting = false;
  let playing = false;
  for (const language of ["en_us", "zh_cn"] as LanguageCode[]) {
    for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
      await setLook(window, { language, palette });
      const name = `${language}-${palette}`;

      await navigate("accounts");
      await window.until("Notch's launches", async () => (await window.text("[data-test=launch-count]")).match(/[1-9]/) !== null);
      // Every day played shows in the calendar.
      expect(await window.driver.executeScript<number>("return document.querySelectorAll('.detail .cell:not(.level-0)').length")).toBe(daysPlayed);
      for (const [width, height] of [[1600, 1000], [840, 532]] as const) {
        await setSize(window, width, height);
        await pictureAndCheck(window, found, `accounts-${name}-${width}x${height}`);
        const spill = await calendarSpill();
        if (spill > 0) spills[`${name}-${width}x${height}`] = spill;
      }

      await openDialog("accountAdd");
      for (const tab of ["microsoft", "yggdrasil", "offline"]) {
        await window.click(`[data-test=account-tab-${tab}]`);
        await pictureAndCheck(window, found, `account-add-${tab}-${name}`);
      }
      await closeDialogs();

      await navigate("game");
      for (const moving of [true, false]) {
        await withStores(window, `(stores, moving) => { stores.get("global_config").config.appearance.background_camera_move = moving; }`, moving);
        await pictureAndCheck(window, found, `background-${moving ? "moving" : "still"}-${name}`);
      }

      await window.click("[data-test=footer-multiplayer]");
      if (!hosting) {
        await window.click("[data-test=mp-create]");
        hosting = true;
      }
      await window.until("the room hosted", async () =>
        (await (await window.find("[data-test=mp-manager]")).getAttribute("data-state")) === "host-ok", 60_000);
      await pictureAndCheck(window, found, `multiplayer-host-ok-${name}`);
      await closeDialogs();

      await window.click("[data-nav=music]");
      await window.find("[data-music-track]");
      if (!playing) {
        await window.click("[data-music-play]");
        playing = true;
      }
      await window.until("the track playing", async () =>
        (await withStores<boolean>(window, `(stores) => stores.get("music").isPlaying && stores.get("music").currentTime > 1`)) === true, 60_000);
      await pictureAndCheck(window, found, `music-playing-${name}`);
      await window.click("[data-nav=music]");
    }
  }
  expect(found, "text cut off by its box, or message keys shown as text, by view").toEqual({});
  expect(spills, "pixels the activity calendar is wider than its box").toEqual({});
});
