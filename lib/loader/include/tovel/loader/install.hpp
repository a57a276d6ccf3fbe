#pragma once
// Putting a mod loader on top of an installed vanilla version.
//
// Fabric and Quilt: the metadata service's profile is saved through the
// version model as versions/<id>/<id>.json. Forge and NeoForge: the loader's
// own installer jar, downloaded only against the digest its repository
// publishes, is run with Java into the data root.

#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tovel/config/download_config.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"
#include "tovel/loader/error.hpp"
#include "tovel/loader/version_lists.hpp"
#include "tovel/version/resolve.hpp"

namespace tovel::loader {

// How a loader installation reports its phases; the install task turns these
// into its progress record. Either function may be empty.
struct LoaderProgress {
  enum class Phase { DownloadInstaller, PrefetchDependencies };
  std::function<void(Phase, const download::DownloadState&)> on_download;
  // One line of installer output as it came (the receiver trims and cuts it).
  std::function<void(std::string_view line)> on_installer_line;
};

struct LoaderContext {
  version::GameDirectories dirs;  // dirs.root is the data root the installers write into
  std::filesystem::path temp;     // the per-run temporary folder
  LoaderHosts hosts;
  std::filesystem::path java;       // runs Forge and NeoForge installers
  config::DownloadConfig download;  // the player's settings: transfers in flight, speed cap, mirrors
  LoaderProgress progress;
  std::stop_token stop;  // also kills a running installer
};

// The version ids the launch side looks a loader up under.
std::string fabric_version_id(std::string_view minecraft, std::string_view loader_version);
std::string quilt_version_id(std::string_view minecraft, std::string_view loader_version);
std::string forge_version_id(std::string_view minecraft, std::string_view forge_version);
std::string neoforge_version_id(std::string_view neoforge_version);

std::expected<void, LoaderError> install_fabric(std::string_view minecraft, std::string_view loader_version,
                                                const LoaderContext& ctx);
std::expected<void, LoaderError> install_quilt(std::string_view minecraft, std::string_view loader_version,
                                               const LoaderContext& ctx);
std::expected<void, LoaderError> install_forge(std::string_view minecraft, std::string_view forge_version,
                                               const LoaderContext& ctx);
std::expected<void, LoaderError> install_neoforge(std::string_view neoforge_version, const LoaderContext& ctx);

// The digest published beside a Maven file (url + ".sha1"); none when it is
// missing, unreadable or not 40 hexadecimal digits.
download::Checksum fetch_maven_sha1(const std::string& url, std::stop_token stop = {});

// Downloads an installer jar to `destination`, refusing one without a valid
// published digest. Any file already there is removed first, so a jar is only
// ever the one this call verified.
std::expected<void, LoaderError> download_installer(const std::string& url, const std::filesystem::path& destination,
                                                    const LoaderContext& ctx);

}  // namespace tovel::loader
