// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";

import { createCatalogue } from "../i18n";
import { type DialogName, useDialogStore } from "../stores/dialog";
import DialogRoot from "./DialogRoot.vue";
import BaseDialog from "./widgets/BaseDialog.vue";

afterEach(() => (document.body.innerHTML = ""));

const shown = () => document.querySelectorAll("[role=dialog]");
// A dialog's file is fetched and compiled at its first opening: on a machine busy with other suites that alone
// has taken over a second, waitFor's default.
const FETCHED = { timeout: 15_000 };

describe("dialog root", () => {
  it("shows each dialog by its entry alone, and its close button closes the entry", async () => {
    const pinia = createPinia();
    setActivePinia(pinia);
    const wrapper = mount(DialogRoot, { global: { plugins: [pinia, createCatalogue()] }, attachTo: document.body });
    const dialogs = useDialogStore();
    await nextTick();
    expect(shown()).toHaveLength(0);
    const names = Object.keys(dialogs).filter((k) => typeof dialogs[k as DialogName]?.visible === "boolean");
    expect(names).toHaveLength(13);
    for (const name of names as DialogName[]) {
      dialogs[name].visible = true;
      // Each dialog is a file of its own, fetched at its first opening.
      await vi.waitFor(() => expect(shown(), name).toHaveLength(1), FETCHED);
      document.querySelector<HTMLElement>("[role=dialog] .dialog-close")!.click();
      await nextTick();
      expect(dialogs[name].visible, name).toBe(false);
    }
    wrapper.unmount();
  }, 120_000);

  it("builds a dialog at its first opening, keeps it after, and gives the focus back to its opener", async () => {
    const pinia = createPinia();
    setActivePinia(pinia);
    const opener = document.body.appendChild(document.createElement("button"));
    const wrapper = mount(DialogRoot, { global: { plugins: [pinia, createCatalogue()] }, attachTo: document.body });
    const dialogs = useDialogStore();
    await nextTick();
    expect(wrapper.findAllComponents(BaseDialog)).toHaveLength(0);

    opener.focus();
    dialogs.open("confirmQuitApp");
    await vi.waitFor(() => expect(wrapper.findAllComponents(BaseDialog)).toHaveLength(1), FETCHED);
    expect(shown()).toHaveLength(1);
    expect(document.activeElement).not.toBe(opener);

    dialogs.close("confirmQuitApp");
    await nextTick();
    expect(document.activeElement).toBe(opener);
    expect(wrapper.findAllComponents(BaseDialog)).toHaveLength(1);
    wrapper.unmount();
  }, 30_000);
});
