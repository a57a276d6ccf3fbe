// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { defineComponent, h, nextTick, ref } from "vue";

import BaseDialog from "./BaseDialog.vue";
import { widgetOptions } from "./testing";

// A page with a button that opens a dialog holding two buttons of its own.
function page(dismissible = true) {
  const open = ref(false);
  const closed: string[] = [];
  const Host = defineComponent(() => () => [
    h("button", { id: "opener", onClick: () => (open.value = true) }, "open"),
    h(
      BaseDialog,
      {
        open: open.value,
        "onUpdate:open": (v: boolean) => (open.value = v),
        onClose: () => closed.push("close"),
        title: "Delete?",
        width: 360,
        dismissible,
      },
      { default: () => [h("button", { id: "first" }, "one"), h("button", { id: "last" }, "two")] },
    ),
  ]);
  const wrapper = mount(Host, { ...widgetOptions(), attachTo: document.body });
  return { wrapper, open, closed };
}

const $ = (selector: string) => document.querySelector<HTMLElement>(selector)!;
const key = (target: Element, key: string, shiftKey = false) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }));

async function openFromOpener(p: ReturnType<typeof page>) {
  $("#opener").focus();
  p.open.value = true;
  await nextTick();
  await nextTick();
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("BaseDialog", () => {
  it("is a modal named by its title, sized by `width`, and focuses its first control", async () => {
    const p = page();
    await openFromOpener(p);
    const dialog = $("[role=dialog]");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect($(`#${dialog.getAttribute("aria-labelledby")}`).textContent).toBe("Delete?");
    expect(dialog.style.width).toBe("360px");
    expect(document.activeElement?.id).toBe("first");
    p.wrapper.unmount();
  });

  it("keeps Tab and Shift+Tab inside", async () => {
    const p = page();
    await openFromOpener(p);
    const all = [...$("[role=dialog]").querySelectorAll("button")];
    const [first, last] = [all[0], all[all.length - 1]];
    last.focus();
    key(last, "Tab");
    expect(document.activeElement).toBe(first);
    key(first, "Tab", true);
    expect(document.activeElement).toBe(last);
    // Focus pulled outside by a click on the page behind comes back in.
    $("#opener").focus();
    expect($("[role=dialog]").contains(document.activeElement)).toBe(true);
    // Focus lost with its control comes back in on the next Tab.
    $("#first").remove();
    key(document.body, "Tab");
    expect(document.activeElement?.id).toBe("last");
    p.wrapper.unmount();
  });

  it.each([
    ["Escape", () => key(document.activeElement!, "Escape")],
    ["a click beside it", () => {
      const backdrop = $(".dialog-backdrop");
      backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      backdrop.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    }],
    ["its close button", () => $(".dialog-close").click()],
    ["Escape after the focused control went away", () => {
      $("#first").remove();
      key(document.body, "Escape");
    }],
  ])("closes on %s and gives the focus back to the opener", async (_, act) => {
    const p = page();
    await openFromOpener(p);
    act();
    await nextTick();
    expect(p.open.value).toBe(false);
    expect(p.closed).toEqual(["close"]);
    expect(document.activeElement?.id).toBe("opener");
    p.wrapper.unmount();
  });

  it("stays open on a click inside, on a drag that ends beside it, and while not dismissible", async () => {
    const p = page();
    await openFromOpener(p);
    $("#first").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    $(".dialog-backdrop").dispatchEvent(new MouseEvent("click", { bubbles: true }));
    $("#first").click();
    expect(p.open.value).toBe(true);
    p.wrapper.unmount();

    const fixed = page(false);
    await openFromOpener(fixed);
    key(document.activeElement!, "Escape");
    expect(document.querySelector(".dialog-close")).toBeNull();
    expect(fixed.open.value).toBe(true);
    fixed.wrapper.unmount();
  });
});
