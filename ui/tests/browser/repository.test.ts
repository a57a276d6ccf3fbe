// Browsing the mod repositories through the bridge against the loopback repositories: the searches send the
// filters the player chose (read back from the fakes' request log), pages, the answer cache, the not-found
// state, the detail panels with team and description, and descriptions that try to run code. Pictures of the
// lists and panels are kept in build/screens/content/ to look at.

import { mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import type { Page } from "@playwright/test";

import type { LanguageCode, PaletteName } from "../../src/types";
import { expect, expectNoCutText, expectNoRawKeys, type Launcher, lookToml, settled, test } from "./fixture";

const HERE = dirname(fileURLToPath(import.meta.url));
const SCREENS = join(resolve(HERE, "../../.."), "build/screens/content");
mkdirSync(SCREENS, { recursive: true });

interface Logged {
  method: string;
  path: string;
  query: string;
}

// What the repositories were asked so far, on one path, as query parameters.
async function asked(launcher: Launcher, path: string): Promise<URLSearchParams[]> {
  const url = (launcher.fakes.repositories as { requests: string }).requests;
  const log = (await (await fetch(url)).json()) as { mirror: Logged[] };
  return log.mirror.filter((r) => r.path === path).map((r) => new URLSearchParams(r.query));
}

async function fabricInstance(launcher: Launcher, app: Page): Promise<void> {
  await launcher.call("plugin:instance|cmd_create_instance", {
    config: {
      name: "Lanterns",
      runtime: { minecraft: "1.20.1", mod_loader_type: "Fabric", mod_loader_version: "0.15.0" },
      launch_config: { enable_instance_specific_settings: false },
    },
    id: "Lanterns",
  });
  await app.reload();
}

async function openTab(app: Page, tab: "modrinth" | "curseforge"): Promise<void> {
  await app.locator("[data-tile=mods]").click();
  await expect(app.locator(".panel-sheet")).toBeVisible();
  await app.locator(`[data-tab=${tab}]`).click();
  await expect(app.locator(`[data-search=${tab}-mod] [data-project]`).first()).toBeVisible();
}

test.use({ fakes: ["vendor", "repositories"] });

test.describe("searching", () => {
  test("Modrinth: loader and two versions become facets, page 2, a project with its team", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await fabricInstance(launcher, app);
    await openTab(app, "modrinth");
    const panel = app.locator("[data-search=modrinth-mod]");

    // The filters start from the instance: Fabric and its version, whose chip page is shown.
    await expect(panel.locator("[data-loader-chip=fabric]")).toHaveAttribute("aria-pressed", "true");
    await expect(panel.locator('[data-version-chip="1.20.1"]')).toHaveAttribute("aria-pressed", "true");
    await panel.locator('[data-version-chip="1.20.4"]').click();
    await expect(panel.locator('[data-version-chip="1.20.4"]')).toHaveAttribute("aria-pressed", "true");
    await expect(panel.locator("[data-page]")).toHaveCount(3);
    let searches = await asked(launcher, "/modrinth/v2/search");
    expect(JSON.parse(searches.at(-1)!.get("facets")!)).toEqual([
      ["project_type:mod"],
      ["categories:fabric"],
      ["versions:1.20.1", "versions:1.20.4"],
    ]);
    expect(searches.at(-1)!.get("offset")).toBe("0");

    await panel.locator("[data-page='2']").click();
    await expect(panel.locator("[data-page='2']")).toHaveAttribute("aria-current", "page");
    searches = await asked(launcher, "/modrinth/v2/search");
    expect([searches.at(-1)!.get("offset"), searches.at(-1)!.get("limit")]).toEqual(["20", "20"]);
    await expect(panel.locator("[data-project]")).toHaveCount(20);

    // Back to page 1: the answer is in memory, nothing is asked again.
    const before = searches.length;
    await panel.locator("[data-page='1']").click();
    await expect(panel.locator("[data-project]").first()).toHaveAttribute("data-project", "mr0001");
    expect(await asked(launcher, "/modrinth/v2/search")).toHaveLength(before);

    await panel.locator("[data-project]").nth(2).click();
    const details = app.locator("[data-details=modrinth-mr0003]");
    await expect(details.locator("[data-details-title]")).toHaveText("Tiny Bridges");
    await expect(details.locator("[data-member]")).toHaveText(["maker-mr0003Owner", "painterArtist"]);
    await expect(details.locator("[data-details-source]")).toContainText("makers/tiny-bridges");
    await expect(details.locator("[data-stat=followers]")).toContainText("90");
    await expect(details.locator("[data-description] h2")).toHaveText("Features");
    // A picture from a host the page does not admit shows its words instead.
    await expect(details.locator("[data-blocked-image]")).toHaveText("A sketch of the idea");
    await app.keyboard.press("Escape");
    await expect(details).toHaveCount(0);
    await expect(panel).toBeVisible();

    // Nothing found.
    await panel.locator("[data-search-field]").fill("nothing");
    await panel.locator("[data-search-field]").press("Enter");
    await expect(panel.locator("[data-not-found]")).toBeVisible();
    await expect(panel.locator("[data-pagination]")).toHaveCount(0);
  });

  test("CurseForge: parameters, page 2, a mod with its description", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await fabricInstance(launcher, app);
    await openTab(app, "curseforge");
    const panel = app.locator("[data-search=curseforge-mod]");
    await panel.locator('[data-version-chip="1.20.4"]').click();
    await panel.locator("[data-category-chip=storage]").click();
    await expect(panel.locator("[data-category-chip=storage]")).toHaveAttribute("aria-pressed", "true");
    await panel.locator("[data-page='2']").click();
    await expect(panel.locator("[data-page='2']")).toHaveAttribute("aria-current", "page");
    const last = (await asked(launcher, "/curseforge/v1/mods/search")).at(-1)!;
    expect(Object.fromEntries(last)).toEqual({
      classId: "6",
      gameVersions: '["1.20.1","1.20.4"]',
      modLoaderTypes: "[4]",
      categoryIds: "[420]",
      index: "20",
      pageSize: "20",
      gameId: "432",
    });

    await panel.locator("[data-project='1021']").click();
    const details = app.locator("[data-details=curseforge-1021]");
    await expect(details.locator("[data-description]")).toContainText("the guide");
    await expect(details.locator("[data-member]")).toHaveText(["Crafter21", "Helper"]);
    await expect(details.locator("[data-details-source]")).toContainText("crafters/");
    // Mod 1021 has no thumbs up: the figure is left out.
    await expect(details.locator("[data-stat=downloads]")).toBeVisible();
    await expect(details.locator("[data-stat=thumbs-up]")).toHaveCount(0);
    expect((await asked(launcher, "/curseforge/v1/mods/1021/description")).length).toBe(1);
  });
});

test.describe("the other lists", () => {
  test("resource packs send their class and no loader; modpacks from the footer send their type", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await fabricInstance(launcher, app);
    await app.locator("[data-tile=resourcepacks]").click();
    await app.locator("[data-tab=curseforge]").click();
    const packs = app.locator("[data-search=curseforge-resourcepack]");
    await expect(packs.locator("[data-project]").first()).toBeVisible();
    await expect(packs.locator("[data-loader-chip]")).toHaveCount(0);
    const search = (await asked(launcher, "/curseforge/v1/mods/search")).at(-1)!;
    expect([search.get("classId"), search.get("modLoaderTypes"), search.get("gameVersions")]).toEqual(["12", null, '["1.20.1"]']);
    await app.keyboard.press("Escape");
    await expect(app.locator(".panel-sheet")).toHaveCount(0);

    await app.locator("[data-footer-packs]").click();
    const modpacks = app.locator("[data-search=modrinth-pack]");
    await expect(modpacks.locator("[data-project]").first()).toBeVisible();
    const facets = (await asked(launcher, "/modrinth/v2/search")).map((q) => JSON.parse(q.get("facets")!) as string[][]);
    expect(facets).toContainEqual([["project_type:modpack"], ["categories:fabric"], ["versions:1.20.1"]]);
    await modpacks.locator("[data-project]").first().click();
    await expect(app.locator("[data-details=modrinth-mr0001] [data-details-title]")).toHaveText("Glowing Lanterns");
  });
});

test.describe("descriptions from outside", () => {
  test("handlers, frames and script links never reach the page; script tags show the unsafe text", async ({ app, launcher }) => {
    test.setTimeout(120_000);
    await fabricInstance(launcher, app);
    for (const repository of ["modrinth", "curseforge"] as const) {
      if (repository === "modrinth") await openTab(app, "modrinth");
      else await app.locator("[data-tab=curseforge]").click();
      const panel = app.locator(`[data-search=${repository}-mod]`);
      for (const [name, hostile] of [["Hostile Notes", true], ["Script Sampler", false]] as const) {
        await panel.locator("[data-search-field]").fill(name);
        await panel.locator("[data-search-button]").click();
        await expect(panel.locator("[data-project]")).toHaveCount(1);
        await panel.locator("[data-project]").click();
        const details = app.locator(`[data-details^="${repository}-"]`);
        await expect(details.locator("[data-details-title]")).toHaveText(name);
        if (hostile) {
          const description = details.locator("[data-description]");
          await expect(description).toContainText("Clickable words.");
          await expect(description.locator("[data-blocked-image]")).toHaveText("a trap");
          expect(await description.locator("img, iframe, a[href^='javascript'], [onerror], [onclick]").count()).toBe(0);
          await description.getByText("press here").click();
          await description.getByText("Clickable words.").click();
        } else {
          await expect(details.locator("[data-unsafe]")).toHaveText("Unable to display this unsafe content");
          await expect(details.locator("[data-description]")).toHaveCount(0);
        }
        expect(await app.evaluate(() => document.body.dataset.pwned ?? null)).toBeNull();
        await app.keyboard.press("Escape");
        await expect(details).toHaveCount(0);
      }
    }
  });
});

for (const language of ["en_us", "de_de", "zh_cn"] as LanguageCode[]) {
  for (const palette of ["Latte", "Mocha"] as PaletteName[]) {
    for (const [width, height] of [[840, 532], [1600, 1000]]) {
      test.describe(`${language} ${palette} ${width}x${height}`, () => {
        test.use({
          viewport: { width, height },
          configToml: lookToml(language, palette),
        });
        test("pictures of a repository list and a project", async ({ app, launcher }) => {
          test.setTimeout(120_000);
          await fabricInstance(launcher, app);
          await openTab(app, "modrinth");
          const panel = app.locator("[data-search=modrinth-mod]");
          // The version chips once the game's version list is in: six of them.
          await expect(panel.locator("[data-version-chip]")).toHaveCount(6);
          if (language === "zh_cn") await expect(panel.locator("[data-project]").first()).toContainText("适用于所有世界的模组");
          const name = `${language}-${palette}-${width}`;
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/search-${name}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
          await panel.locator("[data-project]").first().click();
          await expect(app.locator("[data-description]")).toBeVisible();
          await settled(app);
          await app.screenshot({ path: `${SCREENS}/details-${name}.png` });
          await expectNoCutText(app);
          await expectNoRawKeys(app);
        });
      });
    }
  }
}
