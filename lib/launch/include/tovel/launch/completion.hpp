#pragma once
// Game files completed before a launch, each step remembered for ten days by
// a marker file in the instance folder, so a launch with fresh markers reads
// no asset index and hashes no file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "tovel/config/config.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"
#include "tovel/launch/error.hpp"
#include "tovel/version/resolve.hpp"

namespace tovel::launch {

inline constexpr std::string_view kAssetsMarker = ".tovel-assets-ok";
inline constexpr std::string_view kLibrariesMarker = ".tovel-libraries-ok";
inline constexpr std::string_view kJavaRuntimeMarker = ".java-runtime-ok";
inline constexpr std::uint64_t kMarkerLifetimeSecs = 864000;

// Valid when it holds only decimal digits (a leading "+" allowed) naming a
// time at most ten days before `now`; a time in the future is never valid.
bool check_completion_marker(const std::filesystem::path& marker, std::uint64_t now_unix_secs);
std::expected<void, std::error_code> write_completion_marker(const std::filesystem::path& marker,
                                                             std::uint64_t now_unix_secs);

// What the launch takes from the game installation.
struct GameFileSource {
  std::function<std::expected<std::vector<download::DownloadTask>, LaunchError>(
      const version::GameDirectories&, const version::ResolvedVersion&, std::stop_token)>
      asset_tasks;
  std::function<std::vector<download::DownloadTask>(const version::GameDirectories&,
                                                    const std::vector<version::ResolvedLibrary>&)>
      library_tasks;
  // Installs the vendor's Java runtime of the game version; the error's display text.
  std::function<std::expected<void, std::string>(const config::DownloadConfig&, std::string_view game_version,
                                                 const download::DownloadState&, std::stop_token)>
      install_java_runtime;
  // Downloads a batch through the engine (verifying what is present).
  std::function<std::expected<void, download::DownloadError>(std::vector<download::DownloadTask>,
                                                             const config::DownloadConfig&,
                                                             const download::DownloadState&, std::stop_token)>
      download_files;
  std::string_view logging_config;
};

// Reads, parses and resolves versions/<vdn>/<vdn>.json.
std::expected<version::ResolvedVersion, LaunchError> load_resolved_version(const version::GameDirectories& dirs,
                                                                           std::string_view version_dir);

struct CompletionInputs {
  version::GameDirectories dirs;
  std::filesystem::path instance_dir;
  std::string version_dir;         // the version folder's name
  std::string game_version;        // the instance's game version
  bool java_runtime_step = false;  // prefer_mojang_java and no instance java_path
  config::DownloadConfig download;
};

std::expected<void, LaunchError> complete_game_files(const CompletionInputs& in, const GameFileSource& source,
                                                     const download::DownloadState& progress, std::stop_token stop);

}  // namespace tovel::launch
