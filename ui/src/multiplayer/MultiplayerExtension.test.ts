// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";

import { fakeShell, type Handler, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { useDialogStore } from "../stores/dialog";
import MultiplayerExtension from "./MultiplayerExtension.vue";

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

function setup(handlers: Record<string, Handler>) {
  const shell = fakeShell({
    "plugin:event|listen": () => null,
    "plugin:multiplayer|cmd_get_session_state": () => ({ state: "waiting", room_code: null, detail: null }),
    "plugin:multiplayer|cmd_query_peers": () => [],
    ...handlers,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const wrapper = mount(MultiplayerExtension, { attachTo: document.body, global: { plugins: [pinia, i18n], components: { AppIcon } } });
  return { shell, wrapper, dialogs: useDialogStore() };
}

const find = (selector: string) => document.querySelector<HTMLElement>(selector);
const settleAll = async () => {
  for (let i = 0; i < 4; i++) await settle();
};

describe("the multiplayer dialog", () => {
  it("shows a download that failed from every source with a retry, not a progress that never moves", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let attempts = 0;
    const { shell, dialogs, wrapper } = setup({
      "plugin:multiplayer|cmd_spawn_download_library_task": (args, send) => {
        attempts++;
        send(args.channel, { phase: "DownloadFiles", completedBytes: 0, totalBytes: 1_268_000, completedTasks: 0, totalTasks: 1, speed: 0 });
        throw { kind: "Download", message: "no source answered" };
      },
    });
    dialogs.open("multiplayerExtension", { currentComponent: "downloadDescription" });
    await settleAll();
    find("[data-test=mp-start-download]")!.click();
    await settleAll();

    expect(find("[data-test=mp-download]")).toBeNull();
    expect(find("[role=alert]")!.textContent).toContain("The Tovel Varnel extension could not be downloaded");
    expect(find("[role=alert]")!.textContent).toContain("no source answered");
    // Not a dead end: it closes as any dialog does, and the download can be tried again.
    expect(find(".dialog-close")).not.toBeNull();
    find("[data-test=mp-retry-download]")!.click();
    await settleAll();
    expect(attempts).toBe(2);
    expect(shell.names().filter((n) => n.endsWith("cmd_spawn_download_library_task"))).toHaveLength(2);

    find(".dialog-close")!.click();
    await nextTick();
    expect(dialogs.multiplayerExtension.visible).toBe(false);
    wrapper.unmount();
  });

  it("opened again on the room manager starts from its choices, not from the code typed last time", async () => {
    const { dialogs, wrapper } = setup({});
    dialogs.open("multiplayerExtension", { currentComponent: "manager" });
    await settleAll();
    find("[data-test=mp-join]")!.click();
    await nextTick();
    const field = find("input[data-test=mp-code]") as HTMLInputElement;
    field.value = "U/AAAA";
    field.dispatchEvent(new Event("input"));
    // Closed and opened again at once, as the footer's button does while the dialog shows.
    dialogs.close("multiplayerExtension");
    dialogs.open("multiplayerExtension", { currentComponent: "manager" });
    await settleAll();
    expect(find("input[data-test=mp-code]")).toBeNull();
    expect(find("[data-test=mp-create]")).not.toBeNull();
    expect(find("[data-test=mp-own]")!.textContent).toContain("Close");
    find("[data-test=mp-join]")!.click();
    await nextTick();
    expect((find("input[data-test=mp-code]") as HTMLInputElement).value).toBe("");
    wrapper.unmount();
  });
});
