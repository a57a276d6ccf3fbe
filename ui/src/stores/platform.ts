import { defineStore } from "pinia";

import type { DataLocation, PlatformInfo } from "../types";

// The two page globals of the start, for views: they are set once before the application mounts.
export const usePlatformStore = defineStore("platform", () => ({
  platform: window.__PLATFORM__ as PlatformInfo | undefined,
  dataLocation: window.__DATA_LOCATION__ as DataLocation | undefined,
  isMac: window.__PLATFORM__?.os_family === "Macos",
}));
