#pragma once
// What the launcher runs on: the processor, the operating system and the
// family the program was built for. Detected once per process.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"

namespace tovel::platform {

enum class Arch { X64, X86, Mips, PowerPC, PowerPC64, Arm, Aarch64, Unknown };
enum class OsFamily { Windows, Linux, Macos };

inline constexpr std::array<core::EnumName<Arch>, 8> kArchNames{{
    {Arch::X64, "X64"},
    {Arch::X86, "X86"},
    {Arch::Mips, "Mips"},
    {Arch::PowerPC, "PowerPC"},
    {Arch::PowerPC64, "PowerPC64"},
    {Arch::Arm, "Arm"},
    {Arch::Aarch64, "Aarch64"},
    {Arch::Unknown, "Unknown"},
}};
constexpr const auto& enum_names(Arch) { return kArchNames; }
inline constexpr std::array<core::EnumName<OsFamily>, 3> kOsFamilyNames{{
    {OsFamily::Windows, "Windows"},
    {OsFamily::Linux, "Linux"},
    {OsFamily::Macos, "Macos"},
}};
constexpr const auto& enum_names(OsFamily) { return kOsFamilyNames; }

struct OsVersionUnknown {
  bool operator==(const OsVersionUnknown&) const = default;
};
struct OsVersionSemantic {
  std::uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const OsVersionSemantic&) const = default;
};
struct OsVersionRolling {
  std::optional<std::string> codename;
  bool operator==(const OsVersionRolling&) const = default;
};
struct OsVersionCustom {
  std::string text;
  bool operator==(const OsVersionCustom&) const = default;
};
using OsVersion = std::variant<OsVersionUnknown, OsVersionSemantic, OsVersionRolling, OsVersionCustom>;

struct PlatformInfo {
  Arch arch = Arch::Unknown;
  std::string os_type;  // "Windows", "Debian", "Ubuntu", "Linux", ...
  OsFamily os_family = OsFamily::Linux;
  OsVersion os_version = OsVersionUnknown{};
  std::optional<std::string> edition;
};

std::string_view arch_name(Arch arch);
std::string_view os_family_name(OsFamily family);

// Exact, case-sensitive mapping of an architecture text ("x86_64", "aarch64", ...).
Arch arch_from_text(std::optional<std::string_view> text);

// The family of this build.
constexpr OsFamily build_os_family() {
#if defined(_WIN32)
  return OsFamily::Windows;
#elif defined(__APPLE__)
  return OsFamily::Macos;
#else
  return OsFamily::Linux;
#endif
}

// Reads type and version from an os-release text (Linux).
void apply_os_release(PlatformInfo& info, std::string_view os_release);

PlatformInfo detect_platform();
const PlatformInfo& platform_info();

// Drops a leading "\\?\" (the extended-length form) once; anything else is returned as it came.
std::filesystem::path strip_verbatim_prefix(std::filesystem::path path);

void to_json(core::OJson& j, const PlatformInfo& info);
void to_json(core::OJson& j, const OsVersion& version);

}  // namespace tovel::platform
