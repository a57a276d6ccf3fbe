#pragma once
// A version merged with the versions it inherits from into one launchable whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/platform/platform.hpp"
#include "tovel/version/error.hpp"
#include "tovel/version/library.hpp"
#include "tovel/version/version.hpp"

namespace tovel::version {

// The game folders under a data root.
struct GameDirectories {
  std::filesystem::path root;
  std::filesystem::path libraries;
  std::filesystem::path assets;
  std::filesystem::path versions;
  bool operator==(const GameDirectories&) const = default;
};

GameDirectories game_directories(const std::filesystem::path& root);

struct ResolvedVersion {
  std::string id;
  std::vector<std::string> game_arguments;  // placeholders unfilled
  std::vector<std::string> jvm_arguments;   // placeholders unfilled
  std::vector<ResolvedLibrary> libraries;   // the requested version's first, the root's last
  JavaVersion java_version{"jre-legacy", 8};
  std::vector<std::string> inherits;                 // nearest parent first
  std::vector<std::filesystem::path> version_files;  // the files read for `inherits`
  std::optional<std::string> main_class;
  std::optional<AssetIndex> asset_index;
  std::optional<std::string> assets;
  std::optional<std::string> time;
  std::optional<std::string> release_time;
  std::optional<std::string> type;
  std::map<std::string, Download> downloads;
  std::map<std::string, Logging> logging;
  std::int32_t minimum_launcher_version = 0;
  bool operator==(const ResolvedVersion&) const = default;
};

// Loads the `inheritsFrom` chain of `version` from versions/<id>/<id>.json and
// merges it, the nearer version winning. `features` are the feature names
// enabled for argument rules.
std::expected<ResolvedVersion, VersionError> resolve_version(
    const Version& version, const GameDirectories& dirs, std::span<const std::string> features = {},
    const platform::PlatformInfo& machine = platform::platform_info(),
    std::string_view library_base = default_library_base());

}  // namespace tovel::version
