/*
 * Builds the description of the machine the process runs on. detect_platform takes the processor
 * from uname and hands an os-release text to apply_os_release, which fills in the distribution and
 * its version; platform_info runs this on first use and keeps the result. Input that is not
 * recognised becomes Unknown, "Linux" or a custom version text, so detection has no failure to
 * report. The to_json functions turn the record into the form sent to the page.
 */
#include "tovel/platform/platform.hpp"

#include <sys/utsname.h>

#include <charconv>
#include <map>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/platform/platform_fields.hpp"

namespace tovel::platform {

std::string_view arch_name(Arch arch) { return core::enum_name(arch); }

std::string_view os_family_name(OsFamily family) { return core::enum_name(family); }

Arch arch_from_text(std::optional<std::string_view> text) {
  if (!text) return Arch::Unknown;
  // Built on the first call and kept; the views in it point at string literals, so they stay
  // valid.
  static const std::map<std::string_view, Arch> table = {
      {"x86_64", Arch::X64},      {"amd64", Arch::X64},           {"i386", Arch::X86},      {"mips", Arch::Mips},
      {"powerpc", Arch::PowerPC}, {"powerpc64", Arch::PowerPC64}, {"arm", Arch::Arm},       {"armv7l", Arch::Arm},
      {"armv7", Arch::Arm},       {"aarch64", Arch::Aarch64},     {"arm64", Arch::Aarch64},
  };
  auto it = table.find(*text);
  return it == table.end() ? Arch::Unknown : it->second;
}

namespace {

// Removes one matching pair of single or double quotes. The length check keeps a lone quote from
// counting as both ends. Escapes inside the quotes are left as they are.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

std::optional<OsVersionSemantic> semantic(std::string_view text) {
  OsVersionSemantic v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t i = 0;
  while (!text.empty()) {
    if (i == 3) return std::nullopt;
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), *parts[i]);
    // from_chars stops at the first non-digit without an error, so the end pointer must be
    // compared too: "04-lts" would otherwise pass as 4.
    if (ec != std::errc{} || p != part.data() + part.size() || part.empty()) return std::nullopt;
    ++i;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (i == 0) return std::nullopt;
  return v;
}

}  // namespace

void apply_os_release(PlatformInfo& info, std::string_view text) {
  std::map<std::string, std::string> kv;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The text moves on before the line is judged, so a skipped line cannot stall the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos || line.starts_with("#")) continue;
    // When a key is repeated, the later line wins.
    kv[std::string(line.substr(0, eq))] = unquote(line.substr(eq + 1));
  }
  static const std::map<std::string, std::string> names = {{"debian", "Debian"},
                                                           {"ubuntu", "Ubuntu"},
                                                           {"fedora", "Fedora"},
                                                           {"arch", "Arch Linux"},
                                                           {"linuxmint", "Mint"},
                                                           {"opensuse-leap", "openSUSE"},
                                                           {"opensuse-tumbleweed", "openSUSE"},
                                                           {"alpine", "Alpine Linux"},
                                                           {"centos", "CentOS"},
                                                           {"manjaro", "Manjaro"},
                                                           {"nixos", "NixOS"},
                                                           {"gentoo", "Gentoo Linux"},
                                                           {"pop", "Pop!_OS"},
                                                           {"rhel", "Redhat"},
                                                           {"void", "Void Linux"}};
  // The lookup creates an empty value for a missing ID, which then falls back to "Linux" below.
  auto id = kv["ID"];
  auto it = names.find(id);
  info.os_type = it == names.end() ? "Linux" : it->second;
  const std::string& vid = kv["VERSION_ID"];
  // VERSION_ID takes precedence; BUILD_ID is consulted when it is missing or empty. Each branch
  // assigns the version, so nothing from an earlier call survives.
  if (!vid.empty()) {
    if (auto s = semantic(vid)) {
      info.os_version = *s;
    } else {
      info.os_version = OsVersionCustom{vid};
    }
  } else if (kv.contains("BUILD_ID") && kv["BUILD_ID"] == "rolling") {
    info.os_version = OsVersionRolling{};
  } else {
    info.os_version = OsVersionUnknown{};
  }
}

PlatformInfo detect_platform() {
  PlatformInfo info;
  info.os_family = build_os_family();
  struct utsname u {};
  if (::uname(&u) == 0) {
    // If uname fails, the processor stays Unknown.
    info.arch = arch_from_text(std::string_view(u.machine));
  }
  // Stands if neither os-release file can be read.
  info.os_type = "Linux";
  if (auto text = core::read_file("/etc/os-release")) {
    apply_os_release(info, *text);
  } else if (auto alt = core::read_file("/usr/lib/os-release")) {
    apply_os_release(info, *alt);
  }
  return info;
}

const PlatformInfo& platform_info() {
  // The language runs this initialiser once, even when several threads arrive together, and the
  // returned reference stays valid until the process shuts down.
  static const PlatformInfo info = detect_platform();
  return info;
}

std::filesystem::path strip_verbatim_prefix(std::filesystem::path path) {
  const std::string text = path.string();
  if (text.starts_with("\\\\?\\")) return std::filesystem::path(text.substr(4));
  return path;
}

void to_json(core::OJson& j, const OsVersion& version) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, OsVersionUnknown>) {
          j = "Unknown";
        } else if constexpr (std::is_same_v<T, OsVersionSemantic>) {
          j = core::OJson::object();
          j["Semantic"] = core::OJson::array({v.major, v.minor, v.patch});
        } else if constexpr (std::is_same_v<T, OsVersionRolling>) {
          j = core::OJson::object();
          j["Rolling"] = v.codename;
        } else {
          j = core::OJson::object();
          j["Custom"] = v.text;
        }
      },
      version);
}

void to_json(core::OJson& j, Arch arch) { j = std::string(arch_name(arch)); }
void to_json(core::OJson& j, OsFamily family) { j = std::string(os_family_name(family)); }
TOVEL_RECORD_JSON_WRITER(PlatformInfo)

}  // namespace tovel::platform
