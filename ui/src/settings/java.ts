import type { PlatformInfo } from "../types";

// One Java installation of the scan's answer, as the java-runtime plugin writes it.
export interface JavaRuntime {
  path: string;
  java_home: string | null;
  major_version: number;
  version: string;
  vendor: string;
  arch: string;
  is_jdk: boolean;
  is_managed: boolean;
  is_valid: boolean;
}

const VENDOR_NAMES: Record<string, string> = {
  oracle: "Oracle",
  openjdk: "OpenJDK",
  // The scan writes this one with an underscore.
  open_jdk: "OpenJDK",
  eclipse_adoptium: "Eclipse Adoptium",
  microsoft: "Microsoft",
  amazon_corretto: "Amazon Corretto",
  azul_zulu: "Azul Zulu",
  bellsoft_liberica: "BellSoft Liberica",
  semeru: "IBM Semeru",
  sap: "SAP",
  dragonwell: "Alibaba Dragonwell",
  unknown: "Unknown",
};

export function vendorName(key: string): string {
  return VENDOR_NAMES[key] ?? key;
}

// The installations the player chooses among: the launcher's own downloads are not theirs to switch off.
export function playerJavas(runtimes: readonly JavaRuntime[]): JavaRuntime[] {
  return runtimes.filter((r) => !r.is_managed);
}

// A Windows path without its verbatim prefix ("\\?\C:\..." → "C:\...", "\\?\UNC\host\share" → "\\host\share").
export function displayPath(path: string): string {
  if (path.startsWith("\\\\?\\UNC\\")) return "\\\\" + path.slice(8);
  if (path.startsWith("\\\\?\\")) return path.slice(4);
  return path;
}

// Whether the launcher can download Java for the game on this machine.
export function autoJavaAvailable(platform: Pick<PlatformInfo, "os_family" | "arch">): boolean {
  const arch = platform.arch.toLowerCase();
  const x64 = arch === "x64" || arch === "x86_64";
  const arm = arch === "aarch64" || arch === "arm64";
  if (platform.os_family === "Linux") return x64;
  return x64 || arm;
}
