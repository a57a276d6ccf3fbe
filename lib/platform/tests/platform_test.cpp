/*
 * Checks the text parsing and the JSON form on fixed input, so the results do not depend on the
 * machine. The exception is the closing check of the os-release test, which asks for the real
 * platform and expects a Linux build.
 */
#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::platform {
namespace {

TEST(Platform, ArchitectureTextsMapExactly) {
  const std::pair<const char*, Arch> cases[] = {
      {"x86_64", Arch::X64},      {"amd64", Arch::X64},       {"i386", Arch::X86},
      {"mips", Arch::Mips},       {"powerpc", Arch::PowerPC}, {"powerpc64", Arch::PowerPC64},
      {"arm", Arch::Arm},         {"armv7l", Arch::Arm},      {"armv7", Arch::Arm},
      {"aarch64", Arch::Aarch64}, {"arm64", Arch::Aarch64},   {"AARCH64", Arch::Unknown},
      {"ia64", Arch::Unknown},    {"", Arch::Unknown}};
  for (const auto& [text, arch] : cases) EXPECT_EQ(arch_from_text(std::string_view(text)), arch) << text;
  EXPECT_EQ(arch_from_text(std::nullopt), Arch::Unknown);
}

TEST(Platform, JsonFormHasFiveKeysInOrder) {
  PlatformInfo info{Arch::Aarch64, "Windows", OsFamily::Windows, OsVersionSemantic{10, 0, 22631}, "Windows 11"};
  EXPECT_EQ(
      core::dump_compact(info),
      R"({"arch":"Aarch64","os_type":"Windows","os_family":"Windows","os_version":{"Semantic":[10,0,22631]},"edition":"Windows 11"})");
  // The same record is reused with its optional parts empty: their keys must still be written,
  // with null as the value.
  info.os_version = OsVersionRolling{};
  info.edition.reset();
  EXPECT_EQ(
      core::dump_compact(info),
      R"({"arch":"Aarch64","os_type":"Windows","os_family":"Windows","os_version":{"Rolling":null},"edition":null})");
  core::OJson unknown;
  to_json(unknown, OsVersion{OsVersionUnknown{}});
  EXPECT_EQ(unknown.dump(), R"("Unknown")");
}

TEST(Platform, OsReleaseGivesTypeAndVersion) {
  PlatformInfo info;
  apply_os_release(info, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n");
  EXPECT_EQ(info.os_type, "Debian");
  EXPECT_EQ(info.os_version, OsVersion(OsVersionSemantic{12, 0, 0}));
  // The record still holds Debian 12, so this also shows that a second call replaces both type and
  // version.
  apply_os_release(info, "ID=arch\nBUILD_ID=rolling\n");
  EXPECT_EQ(info.os_type, "Arch Linux");
  EXPECT_EQ(info.os_version, OsVersion(OsVersionRolling{}));
  // 24 parses but "04-lts" does not, so the whole text is kept as a custom version.
  apply_os_release(info, "ID=somethingelse\nVERSION_ID=24.04-lts\n");
  EXPECT_EQ(info.os_type, "Linux");
  EXPECT_EQ(info.os_version, OsVersion(OsVersionCustom{"24.04-lts"}));
  EXPECT_EQ(platform_info().os_family, OsFamily::Linux);
}

TEST(Platform, VerbatimPrefixIsStrippedOnce) {
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\C:\Games\x)").string(), R"(C:\Games\x)");
  // With the prefix doubled, the second one must remain.
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\\\?\C:\x)").string(), R"(\\?\C:\x)");
  EXPECT_EQ(strip_verbatim_prefix(R"(C:\Games\x)").string(), R"(C:\Games\x)");
  // A network share also starts with two backslashes but lacks the "?\" part, so it is left alone.
  EXPECT_EQ(strip_verbatim_prefix(R"(\\server\share)").string(), R"(\\server\share)");
}

}  // namespace
}  // namespace tovel::platform
