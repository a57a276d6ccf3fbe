import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import { COMMAND_NAMES } from "../../src/commands";

// The shell's access list, read from the manifest it is made of: the commands the window may call.
const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../../shell/commands.manifest"), "utf8");
const listed = source.matchAll(/^(?:allow|unregistered) +([a-z-]+)\|([a-z_]+)/gm);
const allowed = new Set([...listed].map((m) => `plugin:${m[1]}|${m[2]}`));

describe("command map", () => {
  it("reads the access list", () => {
    expect(allowed.size).toBeGreaterThan(100);
    expect(allowed).toContain("plugin:config|cmd_load_config_file");
  });

  it("names only commands the access list admits", () => {
    expect(COMMAND_NAMES.filter((c) => !allowed.has(c))).toEqual([]);
  });

  it("covers every command of the plugins the interface drives", () => {
    // Commands of these plugins that no view calls, by design.
    const neverCalled = new Set([
      "plugin:account|cmd_microsoft_get_account",
      "plugin:account|cmd_microsoft_add_account",
      "plugin:account|cmd_microsoft_update_account",
      "plugin:account|cmd_microsoft_redeem_access_token",
      "plugin:account|cmd_microsoft_access_token_auth_flow",
      "plugin:account|cmd_microsoft_request_device_code",
      "plugin:account|cmd_microsoft_poll_device_code",
      "plugin:account|cmd_offline_get_account",
      "plugin:account|cmd_offline_update_account",
      "plugin:account|cmd_yggdrasil_get_account",
      "plugin:account|cmd_yggdrasil_list_accounts",
      "plugin:account|cmd_yggdrasil_get_profile",
      "plugin:account|cmd_yggdrasil_get_profiles",
      "plugin:account|cmd_yggdrasil_invalidate_account",
      "plugin:instance|cmd_get_instance_by_id",
    ]);
    const driven = ["platform", "folder", "config", "account", "instance", "install", "launch", "update"];
    const missing = [...allowed].filter(
      (c) => driven.includes(c.slice(7, c.indexOf("|"))) && !neverCalled.has(c) && !COMMAND_NAMES.includes(c as never),
    );
    expect(missing).toEqual([]);
  });
});
