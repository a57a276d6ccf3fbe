// The command palette through the bridge: Ctrl+/ opens it, typing filters, the arrows wrap, an instance chosen
// under "launch an instance" reaches the launch page, and the online search asks the loopback repositories
// once the typing pauses. Pictures of it go to build/screens/content/.

import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const HERE = dirname(fileURLToPath(import.meta.url));
const SCREENS = join(resolve(HERE, "../../.."), "build/screens/content");

async function makeInstances(launcher: Launcher, names: string[]): Promise<void> {
  for (const name of names) {
    await launcher.call("plugin:instance|cmd_create_instance", {
      config: { name, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
      id: name,
    });
  }
}

const paletteBox = (app: Page) => app.locator("[data-command-palette]");
const input = (app: Page) => app.locator("[data-palette-input]");
const entries = (app: Page) => app.locator("[data-palette-entry]");
const selected = (app: Page) => app.locator("[data-palette-entry][aria-selected=true]");

async function openPalette(app: Page): Promise<void> {
  await expect(app.locator("main[data-page=game]")).toBeVisible();
  await app.keyboard.press("Control+/");
  await expect(paletteBox(app)).toBeVisible();
  await expect(input(app)).toBeFocused();
}

test.describe("command palette", () => {
  test.use({ fakes: ["repositories"] });

  test("filters, wraps and launches the chosen instance", async ({ app, launcher }) => {
    await makeInstances(launcher, ["Alpha", "Beta"]);
    await app.reload();
    await openPalette(app);
    await expect(entries(app)).toHaveCount(5);

    await input(app).fill("search");
    await expect(entries(app)).toHaveCount(2);
    await input(app).fill("");
    await expect(selected(app)).toContainText("Launch an instance");
    await app.keyboard.press("ArrowUp");
    await expect(selected(app)).toContainText("Search on CurseForge");
    await app.keyboard.press("ArrowDown");
    await expect(selected(app)).toContainText("Launch an instance");

    // Text no command holds lists the instances that match.
    await input(app).fill("beta");
    await expect(entries(app)).toHaveCount(1);
    await expect(entries(app)).toHaveAttribute("data-palette-entry", "instance");

    // Escape clears the text, then closes.
    await app.keyboard.press("Escape");
    await expect(input(app)).toHaveValue("");
    await app.keyboard.press("Escape");
    await expect(paletteBox(app)).toHaveCount(0);

    await openPalette(app);
    await app.keyboard.press("Enter");
    await expect(input(app)).toHaveAttribute("placeholder", "Choose an instance to launch");
    await input(app).fill("beta");
    await expect(entries(app)).toHaveCount(1);
    await app.keyboard.press("Enter");
    await expect(paletteBox(app)).toHaveCount(0);
    await expect(app.locator("main[data-page=launch]")).toBeVisible();

    // Nothing on the launch page may change the instance launched or leave the page: the palette stays shut.
    await expect(app.locator("[data-search]")).toBeDisabled();
    await app.keyboard.press("Control+/");
    await settled(app);
    await expect(paletteBox(app)).toHaveCount(0);
    await expect(app.locator("main[data-page=launch]")).toBeVisible();
  });

  test("searches a repository once the typing pauses", async ({ app, launcher }) => {
    await openPalette(app);
    await input(app).fill("modrinth");
    await app.keyboard.press("Enter");
    await expect(paletteBox(app)).toContainText("Type to search");
    const searches: string[] = [];
    app.on("request", (r) => {
      const body = r.url().endsWith("/ipc") ? (r.postDataJSON() as { cmd?: string; args?: { params?: { query?: string } } }) : null;
      if (body?.cmd === "plugin:modrinth|cmd_search_projects") searches.push(body.args?.params?.query ?? "");
    });
    // Typed key by key: the last search is for the whole text, and its answer is the one shown.
    await input(app).pressSequentially("Hostile");
    await expect(entries(app)).toHaveCount(1);
    await expect(entries(app)).toContainText("Hostile Notes");
    await expect(entries(app)).toContainText("Mod");
    expect(searches.at(-1)).toBe("Hostile");
    expect(searches).not.toContain("");

    await input(app).fill("zzzz-nothing");
    await expect(app.locator("[data-palette-none]")).toBeVisible();

    // Backspace in the empty field goes back to the root list.
    await input(app).fill("");
    await app.keyboard.press("Backspace");
    await expect(entries(app)).toHaveCount(5);

    // CurseForge: the same road.
    await input(app).fill("curseforge");
    await app.keyboard.press("Enter");
    await input(app).fill("Script");
    await expect(entries(app)).toContainText("Script Sampler");
    void launcher;
  });
});

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    for (const [width, height] of [
      [840, 532],
      [1600, 1000],
    ]) {
      test.describe(`${language} ${palette} ${width}x${height}`, () => {
        test.use({
          fakes: ["repositories"],
          viewport: { width, height },
          configToml: lookToml(language, palette),
        });
        test("pictures of the command palette", async ({ app, launcher }) => {
          test.setTimeout(120_000);
          await makeInstances(launcher, ["Alpha"]);
          await app.reload();
          await openPalette(app);
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/palette-${language}-${palette}-${width}x${height}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
          // The Modrinth search with results.
          await app.keyboard.press("ArrowDown");
          await app.keyboard.press("ArrowDown");
          await app.keyboard.press("ArrowDown");
          await app.keyboard.press("Enter");
          await input(app).fill("a");
          await expect(entries(app).first()).toBeVisible();
          await expect
            .poll(() => paletteBox(app).locator("img").evaluateAll((imgs) => imgs.every((i) => (i as HTMLImageElement).complete)))
            .toBe(true);
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/palette-search-${language}-${palette}-${width}x${height}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
          // The launch page, its search field shut with its page buttons.
          await app.keyboard.press("Escape");
          await app.keyboard.press("Escape");
          await app.keyboard.press("Enter");
          await app.keyboard.press("Enter");
          await expect(app.locator("main[data-page=launch]")).toBeVisible();
          await expect(app.locator("[data-search]")).toBeDisabled();
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/palette-launch-page-${language}-${palette}-${width}x${height}.png` });
        });
      });
    }
  }
}
