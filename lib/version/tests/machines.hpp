/*
 * Supplies fixed machine descriptions and file helpers for the version tests, so that expected
 * results do not depend on the host system.
 */
#pragma once
// Machines to decide rules for, whatever this test runs on.

#include <filesystem>
#include <string>

#include "tovel/core/atomic_file.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::version::testing {

inline platform::PlatformInfo machine(platform::OsFamily family, platform::Arch arch, platform::OsVersion version) {
  platform::PlatformInfo info;
  info.arch = arch;
  info.os_family = family;
  info.os_version = std::move(version);
  return info;
}

// A rolling release without a codename, whose version text is "Rolling Release"; a pattern looking
// for digits does not match it.
inline const platform::PlatformInfo linux_x64 =
    machine(platform::OsFamily::Linux, platform::Arch::X64, platform::OsVersionRolling{});
inline const platform::PlatformInfo windows_x64 =
    machine(platform::OsFamily::Windows, platform::Arch::X64, platform::OsVersionSemantic{10, 0, 19045});
inline const platform::PlatformInfo windows_x86 =
    machine(platform::OsFamily::Windows, platform::Arch::X86, platform::OsVersionSemantic{6, 1, 7601});
inline const platform::PlatformInfo macos_old =
    machine(platform::OsFamily::Macos, platform::Arch::X64, platform::OsVersionSemantic{10, 5, 8});
inline const platform::PlatformInfo macos_arm =
    machine(platform::OsFamily::Macos, platform::Arch::Aarch64, platform::OsVersionSemantic{14, 4, 1});

// TOVEL_TEST_DATA must be defined as a string literal when the tests are built.
inline std::filesystem::path vendor_version(const std::string& id) {
  return std::filesystem::path(TOVEL_TEST_DATA) / "vendor" / (id + ".json");
}

// Throws when the file cannot be read, so it can be used inside an expression, and a missing data
// file ends the test with the path in the message.
inline std::string read_text(const std::filesystem::path& path) {
  auto text = core::read_file(path);
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return *text;
}

}  // namespace tovel::version::testing
