// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";

import { storage } from "../../src/storage";

beforeEach(() => localStorage.clear());

describe("stored view preferences", () => {
  it.each([
    [null, "playtime", "playtime"],
    ["lastplay", "lastplay", "lastplay"],
    ["Playtime", "playtime", "playtime"],
    ["", "playtime", "playtime"],
    ["random", "playtime", "playtime"],
  ])("sort mode %j reads as %s and is stored as %s", (stored, read, after) => {
    if (stored !== null) localStorage.setItem("instancesSortMode", stored);
    expect(storage.sortMode()).toBe(read);
    expect(localStorage.getItem("instancesSortMode")).toBe(after);
  });

  it.each([
    [null, "none"],
    ["loader", "loader"],
    ["LOADER", "none"],
    ["starred", "none"],
  ])("group mode %j reads as %s and is repaired in place", (stored, read) => {
    if (stored !== null) localStorage.setItem("instancesGroupMode", stored);
    expect(storage.groupMode()).toBe(read);
    expect(localStorage.getItem("instancesGroupMode")).toBe(read);
  });

  it.each([
    ["not json {", {}],
    ["[false]", {}],
    ["null", {}],
    ['"text"', {}],
    ['{"fabric": false, "forge": true, "vanilla": "no", "quilt": 0}', { fabric: false, forge: true }],
  ])("expanded groups from %j", (stored, groups) => {
    localStorage.setItem("instancesGroupExpanded", stored);
    expect(storage.groupExpanded()).toEqual(groups);
  });

  it.each([
    ['{"path": "/m/a.ogg", "currentTime": 12.5}', { path: "/m/a.ogg", currentTime: 12.5 }],
    ['{"path": "/m/a.ogg", "currentTime": "x"}', { path: "/m/a.ogg", currentTime: 0 }],
    ['{"path": "/m/a.ogg", "currentTime": -4}', { path: "/m/a.ogg", currentTime: 0 }],
    ['{"currentTime": 3}', null],
    ["{", null],
  ])("last track from %j", (stored, track) => {
    localStorage.setItem("tovel.music.lastTrack", stored);
    expect(storage.lastTrack()).toEqual(track);
  });

  it("a reminder set to nothing removes its key, and the current instance is stored as text", () => {
    storage.setReminder("release", "1.21");
    storage.setReminder("snapshot", "24w14a");
    storage.setReminder("release", null);
    expect(localStorage.getItem("minecraft_reminder_release")).toBeNull();
    expect(storage.reminder("snapshot")).toBe("24w14a");
    storage.setCurrentInstanceId(null);
    expect(localStorage.getItem("currentInstanceId")).toBe("");
  });
});
