#pragma once
// Conditional content of a version: `rules` arrays on libraries and argument
// items, decided for a given machine, and the flattening of argument arrays.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/json_fwd.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::version {

// The names a rule's `os` object is compared with.
std::string_view rule_os_name(platform::OsFamily family);  // "windows", "linux", "osx"
std::string_view rule_arch_name(platform::Arch arch);      // "x64", "x86", "aarch64", ...
// The text an `os`.`version` pattern is searched in ("10.0.19045", "Rolling Release", ...).
std::string os_version_text(const platform::OsVersion& version);

// Whether the entry guarded by `rules` applies on `machine`: the last rule
// that matches decides, and an entry that no rule matches does not apply. An
// empty array allows.
bool rules_allow(const core::Json& rules, std::span<const std::string> features,
                 const platform::PlatformInfo& machine = platform::platform_info());

// The strings one argument item contributes: a string itself; an object with a
// `rules` array that allows gives its `value` (a string, or an array of strings).
std::vector<std::string> collect_arguments(const core::Json& item, std::span<const std::string> features,
                                           const platform::PlatformInfo& machine = platform::platform_info());

std::vector<std::string> build_argument_list(std::span<const core::Json> items, std::span<const std::string> features,
                                             const platform::PlatformInfo& machine = platform::platform_info());

}  // namespace tovel::version
