import { describe, expect, it } from "vitest";

import type { DownloadState, InstallEvent, LaunchEvent } from "../types";
import { failureText, installStage, isNoSuitableJava, launchStage, pastCancel } from "./progress";

const state = (phase: DownloadState["phase"], completedBytes: number, totalBytes: number): DownloadState => ({
  phase,
  completedTasks: 0,
  totalTasks: 0,
  completedBytes,
  totalBytes,
  speed: 0,
});

describe("install progress", () => {
  it.each<[string, InstallEvent, string, Record<string, string | number>, string, number | null]>([
    ["prepare", { job: "Prepare" }, "prepareDownload", {}, "", null],
    ["verifying", { job: "InstallGame", progress: state("VerifyExistingFiles", 0, 100) }, "verifyFiles", {}, "", null],
    ["no total yet", { job: "InstallGame", progress: state("DownloadFiles", 0, 0) }, "verifyFiles", {}, "", null],
    ["game files", { job: "InstallGame", progress: state("DownloadFiles", 512, 2048) }, "downloadFiles", { current: "512 B", total: "2.00 KB" }, "", 0.25],
    ["java check", { job: "InstallJava", progress: state("VerifyExistingFiles", 0, 9) }, "checkJava", {}, "", null],
    ["java", { job: "InstallJava", progress: state("DownloadFiles", 1048576, 4194304) }, "downloadJava", { current: "1.00 MB", total: "4.00 MB" }, "", 0.25],
    ["loader, no detail", { job: "InstallModLoader", progress: { phase: "prepare" } }, "installModLoader", { name: "Fabric" }, "", null],
    ["installer, verifying", { job: "InstallModLoader", progress: { phase: "downloadInstaller", detail: state("VerifyExistingFiles", 0, 10) } }, "downloadInstaller", { name: "Fabric" }, "", null],
    ["installer", { job: "InstallModLoader", progress: { phase: "downloadInstaller", detail: state("DownloadFiles", 1024, 4096) } }, "downloadInstaller", { name: "Fabric" }, "1.00 KB / 4.00 KB", 0.25],
    ["dependencies", { job: "InstallModLoader", progress: { phase: "prefetchDependencies", detail: state("DownloadFiles", 4096, 4096) } }, "downloadDeps", { name: "Fabric" }, "4.00 KB / 4.00 KB", 1],
    ["installer runs", { job: "InstallModLoader", progress: { phase: "runInstaller", detail: { message: "Patching" } } }, "runInstaller", { name: "Fabric", message: "Patching" }, "", null],
  ])("%s", (_, record, key, named, suffix, bar) => {
    expect(installStage(record, "Fabric")).toEqual({ key: `game.launch.progress.${key}`, named, suffix, bar });
  });
});

describe("launch progress", () => {
  it.each<[LaunchEvent, string | null, Record<string, string | number>, number | null, boolean]>([
    [{ job: "Prepare" }, "preparingLaunch", {}, null, false],
    [{ job: "CompleteFiles" }, "verifyFiles", {}, null, false],
    [{ job: "CompleteFiles", progress: state("VerifyExistingFiles", 0, 5) }, "verifyFiles", {}, null, false],
    [{ job: "CompleteFiles", progress: state("DownloadFiles", 300, 1200) }, "downloadFiles", { current: "300 B", total: "1.17 KB" }, 0.25, false],
    [{ job: "InstallAuthlibInjector", progress: state("DownloadFiles", 1, 2) }, null, {}, null, false],
    [{ job: "GenerateScriptlet" }, "generateScript", {}, null, false],
    [{ job: "WaitForLaunch" }, "waitForLaunch", {}, null, true],
    [{ job: "LogSettingUser" }, "waitForLaunch", {}, null, true],
    [{ job: "LogLwjglVersion" }, "waitForLaunch", {}, null, true],
    [{ job: "LogOpenALLoaded" }, "waitForLaunch", {}, null, true],
    [{ job: "LogTextureLoaded" }, "gameStarted", {}, null, true],
  ])("%j", (record, key, named, bar, past) => {
    const stage = launchStage(record);
    expect(stage && { key: stage.key, named: stage.named, bar: stage.bar }).toEqual(
      key === null ? null : { key: `game.launch.progress.${key}`, named, bar },
    );
    expect(pastCancel(record)).toBe(past);
  });
});

describe("no suitable Java", () => {
  const record = { kind: "NoSuitableJavaRuntime" };
  it.each<[string, unknown, boolean]>([
    ["the record", record, true],
    ["the record as JSON text", JSON.stringify(record), true],
    ["a record whose message is the JSON", { kind: "Other", message: JSON.stringify(record) }, true],
    ["an Error whose message is the JSON", new Error(JSON.stringify(record)), true],
    ["another kind", { kind: "Network", message: "down" }, false],
    ["plain text", "No suitable Java runtime found", false],
    ["a message that is other JSON", { kind: "Io", message: "{\"kind\":\"Io\"}" }, false],
    ["nothing", null, false],
  ])("%s", (_, error, expected) => {
    expect(isNoSuitableJava(error)).toBe(expected);
  });
});

describe("failure text", () => {
  it.each<[unknown, string]>([
    [{ kind: "Network", message: "connection refused" }, "connection refused"],
    [{ kind: "AlreadyInstalling" }, "AlreadyInstalling"],
    ["Command not allowed", "Command not allowed"],
    [new Error("boom"), "boom"],
  ])("%j reads %j", (error, text) => {
    expect(failureText(error)).toBe(text);
  });
});
