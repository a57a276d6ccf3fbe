// @vitest-environment happy-dom
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { describe, expect, it } from "vitest";
import { nextTick } from "vue";

import { fakeShell, type Handler, settle } from "../../tests/unit/fakeShell";
import { createCatalogue } from "../i18n";
import AppIcon from "../shared/AppIcon.vue";
import { defaultConfig, useGlobalConfigStore } from "../stores/globalConfig";
import { useInstanceStore } from "../stores/instance";
import type { Instance, InstanceConfig, Server } from "../types";
import InstanceSetting from "./InstanceSetting.vue";

function instance(): Instance {
  return {
    id: "pack",
    config: { name: "Pack", runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
    installed: true,
    last_played: null,
    has_background: false,
  };
}

async function setup(server: Server | null, handlers: Record<string, Handler> = {}) {
  const saved: InstanceConfig[] = [];
  const shell = fakeShell({
    "plugin:config|cmd_load_config_file": () => ({ ...defaultConfig(), launch: { ...defaultConfig().launch, server, max_memory: 6144, extra_jvm_args: "-Dx=1" } }),
    "plugin:config|cmd_save_config": () => null,
    "plugin:instance|cmd_list_instances": () => [instance()],
    "plugin:instance|cmd_update_instance": ({ config }) => void saved.push(config as InstanceConfig),
    ...handlers,
  });
  const pinia = createPinia();
  setActivePinia(pinia);
  await useGlobalConfigStore().load();
  const store = useInstanceStore();
  await store.loadInstances();
  const wrapper = mount(InstanceSetting, {
    props: { instance: store.instances[0] },
    global: { plugins: [pinia, createCatalogue()], components: { AppIcon } },
  });
  return { shell, store, wrapper, saved };
}

describe("instance settings", () => {
  it.each([
    ["with an address", { ip: "play.example.org", port: 25565 }, { ip: "play.example.org", port: 25565 }],
    ["without an address", { ip: " ", port: null }, undefined],
    ["with none", null, undefined],
  ])("switched on, start from the launcher's launch settings, the server only %s", async (_, server, expected) => {
    const { wrapper, store, saved } = await setup(server);
    await wrapper.get("[data-enable-instance-settings]").trigger("click");
    await store.instanceSaved("pack");
    const own = saved.at(-1)!.launch_config;
    expect(own).toMatchObject({ enable_instance_specific_settings: true, max_memory: 6144, extra_jvm_args: "-Dx=1", gc: "G1" });
    expect(own.server).toEqual(expected);
    expect(own).not.toHaveProperty("skip_refresh_account");
    expect(wrapper.find("[data-reset-advanced]").exists()).toBe(true);

    await wrapper.get("[data-enable-instance-settings]").trigger("click");
    await store.instanceSaved("pack");
    expect(saved.at(-1)!.launch_config).toEqual({ enable_instance_specific_settings: false });
    expect(wrapper.find("[data-reset-advanced]").exists()).toBe(false);
  });

  it("saves quick typing one save at a time, ending with the last text", async () => {
    const release: (() => void)[] = [];
    let inFlight = 0;
    let most = 0;
    const { wrapper, store, saved } = await setup(null, {
      "plugin:instance|cmd_update_instance": ({ config }) =>
        new Promise<null>((resolve) => {
          inFlight++;
          most = Math.max(most, inFlight);
          saved.push(config as InstanceConfig);
          release.push(() => {
            inFlight--;
            resolve(null);
          });
        }),
    });
    const field = wrapper.get("[data-instance-name] input, input[data-instance-name]");
    for (const text of ["P", "Pa", "Pac", "Pack 2"]) {
      await field.setValue(text);
      await nextTick();
    }
    // A list loaded while the saves are on their way keeps the typed text.
    await store.loadInstances();
    expect(store.instances[0].config.name).toBe("Pack 2");
    const done = store.instanceSaved("pack");
    while (release.length || inFlight) {
      release.shift()?.();
      await settle();
    }
    await done;
    expect(most).toBe(1);
    expect(saved.map((c) => c.name)).toEqual(["P", "Pack 2"]);
  });
});
