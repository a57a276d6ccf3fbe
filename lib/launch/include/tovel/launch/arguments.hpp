#pragma once
// The Java command line of a launch: native libraries unpacked, the class
// path, the two placeholder maps and the argument vector in its fixed order.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tovel/java_runtime/resolve.hpp"
#include "tovel/launch/error.hpp"
#include "tovel/launch/options.hpp"
#include "tovel/platform/platform.hpp"
#include "tovel/version/resolve.hpp"

namespace tovel::launch {

// Stands for the access token in the argument vector. The start script turns
// it into a reference to an environment variable that only the game's process
// receives, so the token is never written to disk.
inline constexpr std::string_view kAccessTokenReference{"\0tovel-access-token\0", 20};

using PlaceholderMap = std::unordered_map<std::string, std::string>;

// Fills every "${name}" in one left-to-right pass; a name missing from the map
// becomes the bare name. Values are not scanned again.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map);

// An archive entry name as a relative path inside the natives folder; none
// for absolute, drive-letter and ".." names (backslashes count as separators).
std::optional<std::filesystem::path> native_entry_path(std::string_view name);

// Unpacks a jar of native code into `natives_dir`. A jar that cannot be opened
// as an archive is skipped; a failure part-way is Io or DecompressionFailed.
std::expected<void, LaunchError> extract_native_jar(const std::filesystem::path& jar,
                                                    const std::filesystem::path& natives_dir);

// Unpacks the version's native jars and answers the class path entries in
// order: libraries, the extra entry, the base game version's client jar.
std::expected<std::vector<std::filesystem::path>, LaunchError> build_classpath(const version::ResolvedVersion& version,
                                                                               const version::GameDirectories& dirs,
                                                                               const std::filesystem::path& natives_dir,
                                                                               std::string_view extra_class_paths);

std::filesystem::path client_jar_path(const std::filesystem::path& versions, std::string_view id);

struct CommandLineInputs {
  const LaunchOptions* options = nullptr;
  const version::ResolvedVersion* version = nullptr;
  version::GameDirectories dirs;
  std::filesystem::path instance_dir;
  std::string game_version;  // the instance's game version (its client jar property)
  MemoryOptions memory;
  unsigned parallel_gc_threads = 1;
  platform::OsFamily family = platform::OsFamily::Linux;
  std::filesystem::path authlib_injector_jar;
  std::optional<std::string> yggdrasil_metadata;  // the API root's body, when it arrived
  std::string_view logging_config;                // written when the version has none
};

std::expected<std::vector<std::string>, LaunchError> build_launch_arguments(const CommandLineInputs& in);

}  // namespace tovel::launch
