#pragma once
// Library entries of a version turned into files to fetch: class-path jars and
// jars of native code for the machine, each with its address and its path
// under the libraries folder.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/json.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/platform/platform.hpp"
#include "tovel/version/error.hpp"

namespace tovel::version {

enum class LibraryKind { Native, Artifact };

struct ResolvedLibrary {
  LibraryKind kind = LibraryKind::Artifact;
  std::optional<std::uint64_t> size;
  std::string url;
  std::string path;  // relative to the libraries folder, "/" separated, checked safe
  std::optional<std::string> sha1;
  bool operator==(const ResolvedLibrary&) const = default;
};

// The game vendor's library server (a setting), ending with "/".
const std::string& default_library_base();

// Resolves a version's `libraries` entries in order. A malformed
// `downloads`.`artifact` is a Json error; an entry that names no file, or a
// path that would leave the libraries folder, is BadVersionJson.
std::expected<std::vector<ResolvedLibrary>, VersionError> resolve_library(
    std::span<const core::Json> libraries, const platform::PlatformInfo& machine = platform::platform_info(),
    std::string_view library_base = default_library_base());

// Stand-ins for the `arguments` object of versions older than the argument lists.
std::vector<std::string> default_jvm_arguments();
std::vector<std::string> default_game_arguments();

// A relative file path made only of plain names (core::is_plain_name) joined by "/".
bool is_safe_relative_path(std::string_view path);
// Version and asset index ids become folder names by the launcher's one rule.
using core::is_plain_name;

}  // namespace tovel::version
