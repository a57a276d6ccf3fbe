import { describe, expect, it } from "vitest";

import { autoJavaAvailable, displayPath, type JavaRuntime, playerJavas, vendorName } from "./java";
import { ADVANCED_DEFAULTS, advancedDiffers } from "./launchOptions";

describe("the advanced launch options", () => {
  it.each([
    ["the defaults", {}, false],
    ["another collector", { gc: "Z" }, true],
    ["an extra JVM argument", { extra_jvm_args: "-Xss2m" }, true],
    ["a wrapper command", { wrap_command: "prime-run" }, true],
    ["a script after exit", { execute_after_launch: "echo done" }, true],
    ["an ignore switch on", { ignore_patch_discrepancies: true }, true],
    // An instance leaves unset what it takes from the launcher: no difference of its own.
    ["fields left unset", { gc: null, extra_mc_args: null }, false],
    // Memory and the window are not part of the group.
    ["a bigger window", { width: 1920 }, false],
  ])("with %s differ from the defaults: %s", (_, change, differs) => {
    expect(advancedDiffers({ ...ADVANCED_DEFAULTS, ...change })).toBe(differs);
  });
});

function java(path: string, vendor: string, is_managed = false): JavaRuntime {
  return { path, java_home: null, major_version: 21, version: "21.0.2", vendor, arch: "x64", is_jdk: true, is_managed, is_valid: true };
}

describe("the Java list", () => {
  it("leaves out the launcher's own downloads and names each vendor", () => {
    const javas = playerJavas([
      java("/usr/lib/jvm/temurin/bin/java", "eclipse_adoptium"),
      java("/data/runtime/java-runtime-delta/bin/java", "microsoft", true),
      java("/opt/zulu/bin/java", "azul_zulu"),
    ]);
    expect(javas.map((j) => [j.path, vendorName(j.vendor)])).toEqual([
      ["/usr/lib/jvm/temurin/bin/java", "Eclipse Adoptium"],
      ["/opt/zulu/bin/java", "Azul Zulu"],
    ]);
  });

  it.each([
    ["oracle", "Oracle"],
    ["openjdk", "OpenJDK"],
    ["open_jdk", "OpenJDK"],
    ["microsoft", "Microsoft"],
    ["amazon_corretto", "Amazon Corretto"],
    ["bellsoft_liberica", "BellSoft Liberica"],
    ["semeru", "IBM Semeru"],
    ["sap", "SAP"],
    ["dragonwell", "Alibaba Dragonwell"],
    ["unknown", "Unknown"],
    ["graalvm", "graalvm"],
  ])("vendor %s is shown as %s", (key, name) => expect(vendorName(key)).toBe(name));

  it.each([
    ["\\\\?\\C:\\Java\\bin\\java.exe", "C:\\Java\\bin\\java.exe"],
    ["\\\\?\\UNC\\host\\share\\java.exe", "\\\\host\\share\\java.exe"],
    ["/usr/bin/java", "/usr/bin/java"],
  ])("path %s is shown as %s", (path, shown) => expect(displayPath(path)).toBe(shown));

  it.each([
    ["Windows", "X64", true],
    ["Windows", "Aarch64", true],
    ["Windows", "X86", false],
    ["Macos", "Aarch64", true],
    ["Macos", "X64", true],
    ["Linux", "X64", true],
    ["Linux", "Aarch64", false],
    ["Linux", "Arm", false],
  ] as const)("automatic Java on %s %s: %s", (os_family, arch, available) => {
    expect(autoJavaAvailable({ os_family, arch })).toBe(available);
  });
});
