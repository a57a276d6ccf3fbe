import { defineStore } from "pinia";

import type { DataLocation, PlatformInfo } from "../types";

// The two page globals of the start, for views: they are set once before the application mounts.
// Unit tests mount views without them, hence "| undefined".
export const usePlatformStore = defineStore("platform", () => {
  const platform: PlatformInfo | undefined = window.__PLATFORM__;
  const dataLocation: DataLocation | undefined = window.__DATA_LOCATION__;
  return { platform, dataLocation, isMac: platform?.os_family === "Macos" };
});
