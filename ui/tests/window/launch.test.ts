// A launch in the real window against the loopback game vendor: the instance is installed, the launcher's own
// test game starts through a stand-in Java (Java 9 and later read their arguments from a file), and the page
// comes back to the game page, which is then checked in every language and pictured in every palette.

import { existsSync } from "node:fs";
import { join } from "node:path";

import { standInJava } from "../standInJava";
import { checkAndPicture, expect, test } from "./fixture";

test.use({
  fakes: ["vendor"],
  configToml:
    'language = "en_us"\nprefer_mojang_java = false\n[appearance]\npalette_follow_system = false\n' +
    "[launch]\nauto_memory = false\nmax_memory = 256\n",
});

test("an instance not installed is installed, the test game starts, and the page goes back", async ({ window, launcher }, testInfo) => {
  const { driver } = window;
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: {
      name: "Stand-in",
      runtime: { minecraft: "1.20.4" },
      launch_config: { enable_instance_specific_settings: true, java_path: standInJava(testInfo.outputPath("java")) },
    },
    id: "stand-in",
  });
  await launcher.call("plugin:account|cmd_offline_add_account", { name: "Steve", uuid: "0123456789abcdef0123456789abcdef" });
  await driver.navigate().refresh();
  await window.find("main[data-page=game]");

  // The launch page's stage texts as they change.
  await driver.executeScript(() => {
    const seen: string[] = [];
    (globalThis as unknown as { stages: string[] }).stages = seen;
    new MutationObserver(() => {
      const text = document.querySelector("[data-launch-stage]")?.textContent?.trim();
      if (text && seen.at(-1) !== text) seen.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await window.click("[data-launch]");
  await window.find("main[data-page=launch]");
  expect(await window.text("[data-profile-name]")).toBe("Steve");
  await window.picture("launch-en_us");
  await window.find("main[data-page=game]", 120_000);

  expect(existsSync(join(launcher.dataRoot, "instances", "stand-in", "report.txt"))).toBe(true);
  const stages = await driver.executeScript<string[]>(() => (globalThis as unknown as { stages: string[] }).stages);
  expect(stages[0]).toBe("Preparing");
  expect(stages).toContain("Waiting for game process to start");
  expect((await launcher.call("plugin:instance|cmd_list_instances", { sortBy: "Name" }))[0].installed).toBe(true);

  await checkAndPicture(window, "game-after-launch", () => window.click("[data-nav=game]"));
});
