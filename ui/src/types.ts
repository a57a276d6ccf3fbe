// Records the back end answers with, as the interface reads them.

export interface DataLocation {
  root: string;
  accounts: string;
  authlib_injector: string;
  instances: string;
  cache: string;
  logs: string;
  resources: string;
  music: string;
  runtime: string;
  temp: string;
  config: string;
}

export interface PlatformInfo {
  arch: string;
  os_type: string;
  os_family: "Windows" | "Linux" | "Macos";
  os_version: unknown;
  edition: string | null;
}

declare global {
  interface Window {
    __PLATFORM__: PlatformInfo;
    __DATA_LOCATION__: DataLocation;
  }
}
