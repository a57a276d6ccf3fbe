// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { afterEach, describe, expect, it } from "vitest";

import { fakeShell, type Handler, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { useDialogStore } from "../stores/dialog";
import type { Instance, InstanceConfig } from "../types";
import CreateInstance from "./CreateInstance.vue";

const MANIFEST = {
  latest: { release: "1.20.4", snapshot: "24w14a" },
  versions: [
    { id: "24w14a", type: "snapshot", releaseTime: "2024-04-03T12:00:00+00:00" },
    { id: "1.20.4", type: "release", releaseTime: "2023-12-07T12:00:00+00:00" },
    { id: "1.20.1", type: "release", releaseTime: "2023-06-12T12:00:00+00:00" },
    { id: "b1.7.3", type: "old_beta", releaseTime: "2011-07-08T00:00:00+00:00" },
  ],
};

const listed = (id: string): Instance => ({
  id,
  config: { name: id, runtime: { minecraft: "1.20.4" }, launch_config: { enable_instance_specific_settings: false } },
  installed: false,
  last_played: null,
  has_background: false,
});

async function setup(handlers: Record<string, Handler> = {}) {
  const made: { config: InstanceConfig; id: string }[] = [];
  let answerNeoforge: (v: string[]) => void = () => {};
  const shell = fakeShell({
    "plugin:install|cmd_get_minecraft_version_list": () => MANIFEST,
    "plugin:install|cmd_get_fabric_version_list": () => [{ loader: { version: "0.15.7" } }],
    "plugin:install|cmd_get_quilt_version_list": () => {
      throw { kind: "Network", message: "quilt is down" };
    },
    "plugin:install|cmd_get_forge_version_list": () => ({ "1.20.1": ["1.20.1-47.2.0"] }),
    "plugin:install|cmd_get_neoforge_version_list": () => new Promise<string[]>((r) => (answerNeoforge = r)),
    "plugin:instance|cmd_list_instances": () => made.map((m) => listed(m.id)),
    "plugin:instance|cmd_create_instance": (args) => {
      made.push(args as { config: InstanceConfig; id: string });
      return args.id;
    },
    ...handlers,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  const wrapper = mount(CreateInstance, { attachTo: document.body, global: { plugins: [pinia, i18n], components: { AppIcon } } });
  const dialogs = useDialogStore();
  dialogs.open("createInstance");
  await settle();
  await settle();
  return { shell, wrapper, made, dialogs, answerNeoforge: (v: string[]) => answerNeoforge(v) };
}

const q = <T extends Element = HTMLElement>(selector: string) => document.body.querySelector<T>(selector);
const click = async (selector: string) => {
  q(selector)!.click();
  await settle();
  await settle();
};
const createButton = () => q<HTMLButtonElement>("[data-create]")!;
const typeName = async (text: string) => {
  const input = q<HTMLInputElement>("[data-instance-name]")!;
  input.value = text;
  input.dispatchEvent(new Event("input"));
  await settle();
};
const selectLoader = async (value: string) => {
  const select = q<HTMLSelectElement>("[data-loader-type]")!;
  select.value = value;
  select.dispatchEvent(new Event("change"));
  await settle();
};

afterEach(() => {
  document.body.innerHTML = "";
});

describe("new instance dialog", () => {
  it("offers the loaders whose lists have the version, with a busy mark until all four answered", async () => {
    const { answerNeoforge } = await setup();
    expect(q("[data-step]")!.dataset.step).toBe("minecraft");
    expect([...document.body.querySelectorAll("[data-version]")].map((e) => (e as HTMLElement).dataset.version)).toEqual([
      "1.20.4",
      "1.20.1",
    ]);
    await click('[data-version="1.20.1"]');
    expect(q("[data-step]")!.dataset.step).toBe("settings");
    expect(q("[data-loader-busy]")).not.toBeNull();
    answerNeoforge(["20.4.237", "47.1.79"]);
    await settle();
    await settle();
    expect(q("[data-loader-busy]")).toBeNull();
    const options = [...q<HTMLSelectElement>("[data-loader-type]")!.options].map((o) => [o.value, o.disabled]);
    // Quilt's query failed: not available. NeoForge has nothing for 1.20.1.
    expect(options).toEqual([
      ["None", false],
      ["Fabric", false],
      ["Quilt", true],
      ["Neoforge", true],
      ["Forge", false],
    ]);
  });

  it("enables Create once a version (and a loader version) is chosen and the name can be a folder", async () => {
    const { made, dialogs, answerNeoforge } = await setup();
    expect(q("[data-create]")).toBeNull();
    await click('[data-version="1.20.1"]');
    answerNeoforge([]);
    await settle();
    expect(createButton().disabled).toBe(false);
    expect(q<HTMLInputElement>("[data-instance-name]")!.value).toBe("1.20.1");

    await selectLoader("Forge");
    expect(createButton().disabled).toBe(true);
    await click("[data-choose-loader-version]");
    await click('[data-loader-version="47.2.0"]');
    expect(createButton().disabled).toBe(false);
    expect(q<HTMLInputElement>("[data-instance-name]")!.value).toBe("1.20.1-forge47.2.0");

    for (const [bad, reason] of [
      ["a/b", "cannot contain /"],
      ["  ", "Enter a name"],
      ["..", "cannot be"],
    ]) {
      await typeName(bad);
      expect(createButton().disabled, bad).toBe(true);
      expect(document.body.textContent).toContain(reason);
    }
    await typeName("Pack");
    expect(createButton().disabled).toBe(false);
    await click("[data-create]");
    await settle();
    expect(made).toEqual([
      {
        id: "Pack",
        config: {
          name: "Pack",
          runtime: { minecraft: "1.20.1", mod_loader_type: "Forge", mod_loader_version: "47.2.0" },
          launch_config: { enable_instance_specific_settings: false },
        },
      },
    ]);
    expect(dialogs.createInstance.visible).toBe(false);
  });

  it("numbers a name already taken, and stays open with the reason when creating fails", async () => {
    let fail = false;
    const { made, dialogs, answerNeoforge } = await setup({
      "plugin:instance|cmd_create_instance": (args) => {
        if (fail) throw { kind: "Io", message: "disk full" };
        made.push(args as { config: InstanceConfig; id: string });
        return args.id;
      },
    });
    for (const expected of ["1.20.4", "1.20.4 1", "1.20.4 2"]) {
      if (!dialogs.createInstance.visible) dialogs.open("createInstance");
      await settle();
      await settle();
      await click('[data-version="1.20.4"]');
      answerNeoforge([]);
      await settle();
      await click("[data-create]");
      await settle();
      expect(made.at(-1)!.id).toBe(expected);
    }
    fail = true;
    dialogs.open("createInstance");
    await settle();
    await settle();
    await click('[data-version="1.20.4"]');
    answerNeoforge([]);
    await click("[data-create]");
    await settle();
    expect(dialogs.createInstance.visible).toBe(true);
    expect(q("[data-create-error]")!.textContent).toContain("disk full");
  });

  it("offers the picture as the launcher's background once there is a picture, and writes the choice", async () => {
    const pictures: unknown[] = [];
    const { made, answerNeoforge } = await setup({
      "plugin:dialog|open": () => "/home/p/Pictures/sky.png",
      "plugin:instance|cmd_add_background_file": (args) => void pictures.push(args),
    });
    await click('[data-version="1.20.4"]');
    answerNeoforge([]);
    await settle();
    expect(q("[data-picture-as-background]")).toBeNull();
    await click("[data-choose-picture]");
    await click("[data-picture-as-background]");
    await click("[data-create]");
    await settle();
    expect(made.at(-1)!.config.use_as_launcher_background).toBe(true);
    expect(pictures).toEqual([{ path: "/home/p/Pictures/sky.png", id: "1.20.4" }]);
  });
});
