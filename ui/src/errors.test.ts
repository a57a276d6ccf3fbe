import { afterEach, describe, expect, it } from "vitest";

import { errorText } from "./errors";
import { i18n, messagesOf } from "./i18n";

i18n.global.setLocaleMessage("de_de", await messagesOf("de_de"));
afterEach(() => void (i18n.global.locale.value = "zh_cn"));

describe("an error as a view shows it", () => {
  it.each([
    // The world map of a world without the dimension, and a sign-in whose server went quiet.
    [
      "en_us",
      { kind: "WorldMap", message: "unsupported: dimension minecraft:overworld not found in world" },
      "The world map could not be drawn (unsupported: dimension minecraft:overworld not found in world)",
    ],
    [
      "de_de",
      { kind: "Network", message: "operation timed out: Operation too slow. Less than 1 bytes/sec" },
      "Der Server ist nicht erreichbar; prüfe die Netzwerkverbindung (operation timed out: Operation too slow. Less than 1 bytes/sec)",
    ],
    ["zh_cn", { kind: "Io", message: "No such file or directory" }, "无法读取或写入文件（No such file or directory）"],
    ["en_us", { kind: "Unsupported", message: "dimension minecraft:the_end not found in world" }, "This is not supported (dimension minecraft:the_end not found in world)"],
    // A kind with no text of its own is its sentence alone.
    ["en_us", { kind: "Aborted", message: "" }, "Cancelled"],
    ["de_de", { kind: "AllSourceFailed" }, "Keine Downloadquelle konnte die Datei liefern"],
    // What the page knows no sentence for keeps the launcher's text: a kind it does not know, the shell's own
    // errors (bare text), a name that only looks like a kind.
    ["en_us", { kind: "LoginInProgress", message: "Another login task is already running" }, "Another login task is already running"],
    ["en_us", "invalid args `config` for command `cmd_save_config`", "invalid args `config` for command `cmd_save_config`"],
    ["en_us", { kind: "toString", message: "x" }, "x"],
  ] as const)("in %s, %j reads %j", (code, error, text) => {
    i18n.global.locale.value = code;
    expect(errorText(error)).toBe(text);
  });
});
