// The self-update through the launcher against the loopback update service: HTTPS with a throw-away authority
// and packages signed with a key made for the run, both trusted by the bridge alone (see tovel-fakes). The
// service offers 9.9.9 on every channel: well signed on "stable", with a signature of other bytes on "beta",
// and slowly on "nightly".

import { readFileSync } from "node:fs";
import { join } from "node:path";

import { expect, type Launcher, test } from "./fixture";

test.use({ fakes: ["update"] });

const config = (channel: string) => `language = "en_us"\nauto_update = true\nupdate_channel = "${channel}"\n`;
const folder = (launcher: Launcher) => (launcher.fakes.update as { folder: string }).folder;
const program = (launcher: Launcher) => readFileSync(join(folder(launcher), "tovel-launcher"), "utf8");

test.describe("a well-signed update", () => {
  // The launcher ends itself for the new build; the page's calls after that fail, as they would in the window.
  test.use({ configToml: config("stable"), allowPageErrors: true });

  test("is offered at start, fills the title-bar ring while it downloads and starts the new build", async ({ app, launcher }) => {
    const dialog = app.getByRole("dialog");
    await expect(dialog.getByRole("status")).toHaveText("New version: 9.9.9");
    await expect(dialog.locator("[data-update-channel]")).toHaveText("Stable");
    await expect(dialog.locator("[data-update-notes]")).toHaveText("Faster start.\nNew backgrounds.");

    await dialog.locator("[data-update-now]").click();
    // The ring shows a share of the package between nothing and all of it while the bytes arrive.
    const ring = app.locator("[data-update-indicator] circle.fill");
    const whole = 2 * Math.PI * 7;
    await expect
      .poll(async () => {
        const left = Number(await ring.getAttribute("stroke-dashoffset"));
        return left > 0.02 * whole && left < 0.98 * whole;
      })
      .toBe(true);
    await expect(dialog.getByRole("progressbar")).toBeVisible();

    // The package took the program's place and was started with the launcher's own arguments.
    await expect.poll(() => readFileOrNull(join(folder(launcher), "restarted"))).toBe("--bridge\n");
    expect(program(launcher)).toMatch(/^#!\/bin\/sh\n/);
  });
});

test.describe("an update whose signature does not hold", () => {
  test.use({ configToml: config("beta") });

  test("ends in the error state and leaves the program alone", async ({ app, launcher }) => {
    const dialog = app.getByRole("dialog");
    await expect(dialog.locator("[data-update-channel]")).toHaveText("Beta");
    await dialog.locator("[data-update-now]").click();
    await expect(dialog.locator("[data-update-state]")).toHaveAttribute("data-update-state", "error");
    await expect(dialog.getByRole("status")).toContainText("the package does not match its signature");
    await expect(dialog.locator("[data-update-recheck]")).toBeVisible();
    await expect(app.locator("[data-update-indicator]")).toHaveCount(0);
    expect(program(launcher)).toBe("old build");
  });
});

test.describe("an update being downloaded", () => {
  test.use({ configToml: config("nightly") });

  test("is cancelled when the dialog closes", async ({ app, launcher }) => {
    const dialog = app.getByRole("dialog");
    await dialog.locator("[data-update-now]").click();
    await expect(dialog.getByRole("status")).toHaveText(/^\d.* \/ 2\.00 MB$/);
    await app.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
    await expect(app.locator("[data-update-indicator]")).toHaveCount(0);
    await expect.poll(() => launcher.log()).toContain("Update cancelled");
    expect(program(launcher)).toBe("old build");
  });
});

function readFileOrNull(path: string): string | null {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}
