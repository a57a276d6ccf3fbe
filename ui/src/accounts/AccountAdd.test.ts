// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it } from "vitest";

import { fakeShell, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { useDialogStore } from "../stores/dialog";
import AccountAdd from "./AccountAdd.vue";

afterEach(() => {
  document.body.innerHTML = "";
});

// The add-account dialog with a browser sign-in under way: the callback came, and the sign-in task runs until
// it is cancelled.
async function signingIn() {
  let abort: (e: unknown) => void = () => {};
  const shell = fakeShell({
    "plugin:account|cmd_microsoft_get_browser_sign_in": () => ({ client_id: "client", login_host: "http://127.0.0.1:1" }),
    "plugin:event|listen": () => null,
    "plugin:event|unlisten": () => null,
    "plugin:account|cmd_spawn_microsoft_login_task": () => new Promise((_, reject) => (abort = reject)),
    "plugin:account|cmd_cancel_microsoft_login_task": () => {
      abort({ kind: "Aborted", message: "cancelled" });
      return null;
    },
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const wrapper = mount(AccountAdd, { attachTo: document.body, global: { plugins: [pinia, i18n], components: { AppIcon } } });
  const dialogs = useDialogStore();
  dialogs.open("accountAdd");
  await settle();
  await settle();
  const address = document.querySelector<HTMLInputElement>("[data-test=ms-address]")!.value;
  const state = new URL(address).searchParams.get("state");
  shell.emit("deep-link://new-url", [`tovel-launcher://oauth2/microsoft/callback?code=abc&state=${state}`]);
  await settle();
  return { shell, wrapper, dialogs };
}

const find = (selector: string) => document.querySelector<HTMLElement>(selector);

describe("a browser sign-in under way", () => {
  it.each([
    ["its own button", () => find("[data-test=ms-cancel]")!.click(), true],
    ["Escape", () => find("[role=dialog]")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })), false],
    ["the dialog's ×", () => find(".dialog-close")!.click(), false],
  ])("is cancelled by %s", async (_, leave, staysOpen) => {
    const { shell, dialogs, wrapper } = await signingIn();
    expect(shell.calls.find((c) => c.cmd === "plugin:account|cmd_spawn_microsoft_login_task")?.args.code).toBe("abc");
    expect(find("[data-test=ms-busy]")).not.toBeNull();

    leave();
    await settle();
    await settle();
    expect(shell.names().filter((n) => n === "plugin:account|cmd_cancel_microsoft_login_task")).toHaveLength(1);
    expect(dialogs.accountAdd.visible).toBe(staysOpen);
    if (staysOpen) {
      // Back on the form, with nothing reported as failed.
      expect(find("[data-test=ms-busy]")).toBeNull();
      expect(find("[data-test=ms-sign-in]")).not.toBeNull();
      expect(find("[role=alert]")).toBeNull();
    }
    wrapper.unmount();
  });
});
