// Every settings tab and every setup step in the real window, in two languages, a light palette and a dark one
// in high contrast, at the smallest and a large window (one start of the window for each size); every text whole
// and no message key shown.

import type { LanguageCode } from "../../src/types";
import { expect, type Look, pictureAndCheck, setLook, setSize, test } from "./fixture";

// The setup wizard's account and instance steps ask the sign-in service and the game vendor. The scene's camera
// stands still: a moving one redraws every frame in software and slows the whole desktop down.
test.use({
  fakes: ["vendor", "signin"],
  configToml: 'language = "en_us"\n[appearance]\npalette_follow_system = false\nbackground_camera_move = false\n',
});

const TABS = ["general", "launchOptions", "jvm", "appearance", "audio", "download", "accessibility", "about"];
const LOOKS: Look[] = (["en_us", "zh_cn"] as LanguageCode[]).flatMap((language) => [
  { language, palette: "Latte" },
  { language, palette: "Mocha", highContrast: true },
]);

// One test a window size, so that a machine with the cores for it runs both at once.
for (const [width, height] of [[840, 532], [1600, 1000]] as const) {
  test(`every settings tab and setup step at ${width}x${height}`, async ({ window }) => {
    // Fourteen views in four looks.
    test.setTimeout(900_000);
    const found: Record<string, unknown> = {};
    await setSize(window, width, height);
    for (const look of LOOKS) {
      await setLook(window, look);
      const name = `${look.language}-${look.palette}${look.highContrast ? "-hc" : ""}-${width}x${height}`;
      await window.click("[data-nav=settings]");
      for (const tab of TABS) {
        await window.click(`[data-tab="${tab}"]`);
        // The advanced launch options open, so the picture and the checks see them.
        if (tab === "launchOptions") {
          const toggle = await window.find(".setting-collapse .toggle");
          if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
        }
        await pictureAndCheck(window, found, `tab-${tab}-${name}`);
      }
      await window.click('[data-tab="general"]');
      await window.click("[data-open-setup]");
      for (let step = 1; step <= 6; step++) {
        const id = await (await window.find("[data-setup-step]")).getAttribute("data-setup-step");
        await pictureAndCheck(window, found, `step-${step}-${id}-${name}`);
        if (step < 6) {
          await window.click("[data-setup-next]");
          await window.until("the next step", async () =>
            (await (await window.find("[data-setup-step]")).getAttribute("data-setup-step")) !== id,
          );
        }
      }
      await window.click("[data-setup-close]");
      await window.find("main[data-page]:not([data-page=setup])");
    }
    expect(found, "text cut off by its box, or message keys shown as text, by view").toEqual({});
  });
}
