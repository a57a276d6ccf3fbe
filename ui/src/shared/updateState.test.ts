import { describe, expect, it } from "vitest";

import { createCatalogue } from "../i18n";
import type { UpdateProgress } from "../types";
import { channelKey, progressBar, progressText, updateDialogState } from "./updateState";

const catalogue = createCatalogue().global;
catalogue.locale.value = "en_us";
const { t } = catalogue;
const zh = (key: Parameters<typeof t>[0]) => t(key, {}, { locale: "zh_cn" });
const none = { error: "", updating: false, checking: false, hasUpdate: false };

describe("the update dialog", () => {
  it.each([
    ["an error above all", { error: "refused", updating: true, checking: true, hasUpdate: true }, "error"],
    ["updating above checking", { updating: true, checking: true, hasUpdate: true }, "updating"],
    ["checking above an offer", { checking: true, hasUpdate: true }, "checking"],
    ["an offer", { hasUpdate: true }, "update"],
    ["nothing", {}, "upToDate"],
  ])("shows %s", (_, s, state) => {
    expect(updateDialogState({ ...none, ...s })).toBe(state);
  });

  it.each([
    ["stable", "Stable", "正式版"],
    ["beta", "Beta", "测试版"],
    ["nightly", "Nightly", "夜间构建"],
  ])("names the channel %s", (channel, name, chinese) => {
    expect([t(channelKey(channel)!), zh(channelKey(channel)!)]).toEqual([name, chinese]);
  });
  it("keeps an unknown channel as it is", () => expect(channelKey("canary")).toBeNull());

  it("keeps the texts of the dialog as the launcher writes them in Chinese", () => {
    expect(
      (["checking", "upToDate", "later", "updateNow", "close", "recheck", "cancel", "downloading", "installing"] as const).map(
        (k) => zh(`app.updateDialog.${k}`),
      ),
    ).toEqual(["正在检查更新...", "已是最新版本", "稍后再说", "立即更新", "关闭", "重新检查", "取消", "正在下载更新...", "正在安装并重启启动器..."]);
    expect(t("app.updateDialog.found", { version: "1.2.0" }, { locale: "zh_cn" })).toBe("发现新版本：1.2.0");
  });

  it.each<[UpdateProgress, string, number | null | undefined]>([
    [{ phase: "checking" }, "Checking for updates...", null],
    [{ phase: "downloading", downloaded: 0, total: 4096 }, "Downloading the update...", 0],
    [{ phase: "downloading", downloaded: 2048, total: 4096 }, "2.00 KB / 4.00 KB", 0.5],
    [{ phase: "downloading", downloaded: 5000, total: 4096 }, "4.88 KB / 4.00 KB", 1],
    [{ phase: "downloading", downloaded: 512, total: null }, "512 B / ?", null],
    [{ phase: "downloading", downloaded: 512, total: 0 }, "512 B / 0 B", null],
    [{ phase: "downloaded" }, "", null],
    [{ phase: "installing" }, "Installing and restarting the launcher...", undefined],
  ])("reads %j as %j with the bar at %s", (p, text, bar) => {
    const shown = progressText(p);
    expect(shown === null ? "" : "key" in shown ? t(shown.key) : shown.text).toBe(text);
    expect(progressBar(p)).toBe(bar);
  });
});
