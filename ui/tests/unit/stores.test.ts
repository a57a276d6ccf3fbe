// @vitest-environment happy-dom
import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { useAccountsStore } from "../../src/stores/accounts";
import { defaultConfig, useGlobalConfigStore } from "../../src/stores/globalConfig";
import { useInstanceStore } from "../../src/stores/instance";
import { useUpdateStore } from "../../src/stores/update";
import type { Config, Instance, MicrosoftAccount, OfflineAccount, YggdrasilAccount } from "../../src/types";
import { fakeShell, settle } from "./fakeShell";

function instance(id: string): Instance {
  return {
    id,
    config: { name: id, runtime: { minecraft: "1.20.1" }, launch_config: { enable_instance_specific_settings: false } },
    installed: false,
    last_played: null,
    has_background: false,
  };
}

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
});

describe("instance store", () => {
  it.each([
    ["keeps a stored id that is listed", "b", ["a", "b"], "b"],
    ["takes the first instance for an id that is gone", "deleted", ["a", "b"], "a"],
    ["takes the first instance without a stored id", null, ["a", "b"], "a"],
    ["has no current instance with an empty list", "a", [], null],
  ])("%s", async (_, stored, ids, current) => {
    if (stored !== null) localStorage.setItem("currentInstanceId", stored);
    fakeShell({ "plugin:instance|cmd_list_instances": () => ids.map(instance) });
    const store = useInstanceStore();
    await store.loadInstances();
    expect(store.currentInstanceId).toBe(current);
    expect(store.currentInstance?.id ?? null).toBe(current);
    expect(localStorage.getItem("currentInstanceId")).toBe(current ?? "");
  });

  it("takes Io (no instances folder on a fresh data root) as an empty list, and passes other errors on", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    let answer: unknown = { kind: "Io", message: "No such file or directory" };
    fakeShell({
      "plugin:instance|cmd_list_instances": () => {
        throw answer;
      },
    });
    const store = useInstanceStore();
    await store.loadInstances();
    expect(store.instances).toEqual([]);
    expect(store.currentInstanceId).toBeNull();
    answer = { kind: "Internal", message: "Internal error" };
    await expect(store.loadInstances()).rejects.toEqual(answer);
    info.mockRestore();
  });

  it("uses only the answer of the newest load", async () => {
    const pending: ((list: Instance[]) => void)[] = [];
    fakeShell({
      "plugin:instance|cmd_list_instances": () => new Promise<Instance[]>((resolve) => pending.push(resolve)),
    });
    const store = useInstanceStore();
    const first = store.loadInstances();
    const second = store.loadInstances();
    await settle();
    pending[1]([instance("new")]);
    await second;
    pending[0]([instance("old")]);
    await first;
    expect(store.instances.map((i) => i.id)).toEqual(["new"]);
  });

  it("starts with the stored sort mode, stores a new one and lists with it", async () => {
    localStorage.setItem("instancesSortMode", "lastplay");
    const shell = fakeShell({ "plugin:instance|cmd_list_instances": () => [] });
    const store = useInstanceStore();
    expect(store.sort).toBe("LastPlayed");
    await store.setSort("Name");
    expect(localStorage.getItem("instancesSortMode")).toBe("name");
    expect(shell.calls.at(-1)?.args).toEqual({ sortBy: "Name" });
  });
});

describe("configuration store", () => {
  it("saves nothing before the stored configuration loaded, then every change in order", async () => {
    const saved: string[] = [];
    let failOnce = true;
    fakeShell({
      "plugin:config|cmd_load_config_file": () => ({ ...defaultConfig(), language: "de_de" }),
      "plugin:config|cmd_save_config": async (args) => {
        const language = (args.config as { language: string }).language;
        // The first save is slow and fails: the second must still leave after it, and leave at all.
        if (failOnce) {
          failOnce = false;
          await new Promise((r) => setTimeout(r, 20));
          saved.push(language);
          throw { kind: "Io", message: "disk full" };
        }
        saved.push(language);
      },
    });
    const store = useGlobalConfigStore();
    store.config.language = "fr_fr";
    await settle();
    expect(saved).toEqual([]);
    await store.load();
    expect(store.language).toBe("de_de");
    expect(saved).toEqual([]);
    store.config.language = "ja_jp";
    store.config.language = "ko_kr";
    await store.settled();
    expect(saved).toEqual(["ja_jp", "ko_kr"]);
  });
});

describe("configuration saves", () => {
  it("merge the changes made while a save is on its way into one next save, and log a failed one", async () => {
    const saved: string[] = [];
    const answers: (() => void)[] = [];
    fakeShell({
      "plugin:config|cmd_load_config_file": () => defaultConfig(),
      "plugin:config|cmd_save_config": (args) => {
        saved.push((args.config as Config).language ?? "");
        // The first save waits for the test and fails; the others pass at once.
        if (saved.length > 1) return null;
        return new Promise((_, reject) => answers.push(() => reject({ kind: "Io", message: "disk full" })));
      },
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = useGlobalConfigStore();
    await store.load();
    store.config.language = "ja_jp";
    await settle();
    for (const language of ["ko_kr", "de_de", "fr_fr"] as const) store.config.language = language;
    store.config.appearance.palette = "Latte";
    await settle();
    expect(saved).toEqual(["ja_jp"]);
    answers[0]();
    await store.settled();
    expect(saved).toEqual(["ja_jp", "fr_fr"]);
    expect(errors).toHaveBeenCalledWith('Could not save the configuration: {"kind":"Io","message":"disk full"}');
    errors.mockRestore();

    // Fields are read by name; writes go through `config` alone.
    expect(store.language).toBe("fr_fr");
    expect(store.appearance.palette).toBe("Latte");
    // @ts-expect-error the fields are read-only
    store.language = "en_us";
    expect(store.language).toBe("fr_fr");
  });
});

describe("number settings", () => {
  // Each value the launcher cannot take, written as a field or any other code might: it never reaches a save,
  // the setting keeps its value, the page is told which setting and why, and later changes still save.
  it.each([
    ["launch.width", -5, { reason: "min", bound: 1 }],
    ["launch.width", 0, { reason: "min", bound: 1 }],
    ["launch.height", 1.5, { reason: "whole" }],
    ["launch.max_memory", 1e20, { reason: "max", bound: Number.MAX_SAFE_INTEGER }],
    ["download.max_connections", 0, { reason: "min", bound: 1 }],
    ["download.max_connections", 100000, { reason: "max", bound: 256 }],
    ["download.max_download_speed", "12", { reason: "whole" }],
    ["music.main_volumn", 101, { reason: "max", bound: 100 }],
  ] as const)("%s = %j is refused", async (path, value, why) => {
    const sent: Config[] = [];
    fakeShell({
      "plugin:config|cmd_load_config_file": () => defaultConfig(),
      "plugin:config|cmd_save_config": (args) => void sent.push(args.config as Config),
    });
    const store = useGlobalConfigStore();
    await store.load();
    const [section, key] = path.split(".") as ["launch", "width"];
    const before = store.config[section][key];
    (store.config[section] as Record<string, unknown>)[key] = value;
    expect(store.config[section][key]).toBe(before);
    expect(store.refused).toEqual({ path, refusal: why });
    store.config.language = "de_de";
    await store.settled();
    expect(sent.map((c) => [c.language, c[section][key]])).toEqual([["de_de", before]]);
    expect(store.refused).toBeNull();
  });

  it("keeps what the launcher stored, and takes every value in range", async () => {
    const stored = { ...defaultConfig(), download: { ...defaultConfig().download, max_connections: 1000 } };
    const sent: Config[] = [];
    fakeShell({
      "plugin:config|cmd_load_config_file": () => stored,
      "plugin:config|cmd_save_config": (args) => void sent.push(args.config as Config),
    });
    const store = useGlobalConfigStore();
    await store.load();
    store.config.launch.width = 1;
    store.config.download.max_download_speed = 0;
    await store.settled();
    expect(store.refused).toBeNull();
    expect(sent.at(-1)!.download.max_connections).toBe(1000);
    expect([sent.at(-1)!.launch.width, sent.at(-1)!.download.max_download_speed]).toEqual([1, 0]);
  });
});

describe("accounts store", () => {
  const ms = { profile: { profile_name: "M", uuid: "1" } } as MicrosoftAccount;
  const off = { name: "O", uuid: "2", skin: null } as OfflineAccount;
  const ygg = { identifier: "3" } as YggdrasilAccount;

  it.each([
    ["Microsoft first", [ms], [off], [ygg], "Microsoft"],
    ["then offline", [], [off], [ygg], "Offline"],
    ["then Yggdrasil", [], [], [ygg], "Yggdrasil"],
    ["else none", [], [], [], null],
  ])("selects the next account: %s", async (_, microsoft, offline, yggdrasil, kind) => {
    fakeShell({ "plugin:account|cmd_list_accounts": () => ({ microsoft, offline, yggdrasil }) });
    const accounts = useAccountsStore();
    await accounts.reloadFromFile();
    accounts.selectNextAccount();
    expect(useGlobalConfigStore().current_account?.type ?? null).toBe(kind);
  });
});

describe("update store", () => {
  it.each([
    [{ kind: "Network", message: "offline" }, "无法连接服务器，请检查网络连接（offline）"],
    [{ kind: "UpdateNotFound" }, '{"kind":"UpdateNotFound"}'],
    ["Command plugin:update|cmd_check_update not allowed by ACL", "Command plugin:update|cmd_check_update not allowed by ACL"],
  ])("a failed check shows %j as %s", async (err, text) => {
    fakeShell({
      "plugin:update|cmd_check_update": () => {
        throw err;
      },
    });
    const update = useUpdateStore();
    await update.check("stable");
    expect(update.error).toBe(text);
    expect(update.checking).toBe(false);
    expect(update.updateInfo).toBeNull();
  });

  it("hands each progress record over while downloading", async () => {
    const seen: unknown[] = [];
    fakeShell({
      "plugin:update|cmd_download_and_install_update": (args, send) => {
        seen.push(useUpdateStore().progress);
        send(args.onProgress, { phase: "downloading", downloaded: 5, total: 10 });
        send(args.onProgress, { phase: "installing" });
        return null;
      },
    });
    const update = useUpdateStore();
    const run = update.downloadAndInstall("beta");
    expect(update.updating).toBe(true);
    await run;
    expect(seen).toEqual([{ phase: "checking" }]);
    expect(update.progress).toEqual({ phase: "installing" });
    expect(update.updating).toBe(false);
    expect(update.error).toBe("");
  });
});
