#pragma once
// The game's own files in the data folder: the vendor's version manifest, the
// version JSON of the chosen version, the download tasks of the client jar,
// the libraries and the assets, and the fixed logging configuration.
//
// Only three small documents are fetched here (manifest, version JSON, asset
// index); everything else becomes a DownloadTask for the download engine.
// Whatever comes from these documents and becomes a path is checked first:
// version ids and asset index ids as plain names, library paths by the
// version model, asset hashes as 40 hexadecimal digits.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/download/task.hpp"
#include "tovel/install/error.hpp"
#include "tovel/version/resolve.hpp"

namespace tovel::install {

using version::game_directories;
using version::GameDirectories;

struct LatestVersion {
  std::string release;
  std::string snapshot;
  bool operator==(const LatestVersion&) const = default;
};

struct VersionInfo {
  std::string id;
  std::string type;
  std::string url;
  std::string time;
  std::string releaseTime;
  std::string sha1;
  std::uint8_t complianceLevel = 0;
  bool operator==(const VersionInfo&) const = default;
};

struct VersionManifest {
  LatestVersion latest;
  std::vector<VersionInfo> versions;
  bool operator==(const VersionManifest&) const = default;
};

struct AssetIndexObjectInfo {
  std::string hash;
  std::uint64_t size = 0;
  bool operator==(const AssetIndexObjectInfo&) const = default;
};

core::JsonResult<void> read_value(core::JsonReader& r, LatestVersion& v);
core::JsonResult<void> read_value(core::JsonReader& r, VersionInfo& v);
core::JsonResult<void> read_value(core::JsonReader& r, VersionManifest& v);
core::JsonResult<void> read_value(core::JsonReader& r, AssetIndexObjectInfo& v);
void to_json(core::OJson& j, const LatestVersion& v);
void to_json(core::OJson& j, const VersionInfo& v);
void to_json(core::OJson& j, const VersionManifest& v);

// The vendor's three hosts, from the endpoint settings.
struct VendorHosts {
  std::string version_manifest;  // the manifest's whole address
  std::string data;              // client jars: <data>/v1/objects/<sha1>/client.jar
  std::string assets;            // asset objects: <assets>/<hh>/<hash>

  static VendorHosts from(const core::Endpoints& endpoints = core::endpoints());
};

// <versions>/<id>/<id>.json
std::filesystem::path version_json_path(const std::filesystem::path& versions, std::string_view id);

// 40 hexadecimal digits.
bool is_sha1_hex(std::string_view text);

std::expected<VersionManifest, InstallError> fetch_version_manifest(const VendorHosts& hosts,
                                                                    std::stop_token stop = {});

// Fetches the version JSON, proves it by the manifest's digest, checks that it
// is the version the entry names, resolves it and stores the text as sent
// under versions/<id>/<id>.json.
std::expected<version::ResolvedVersion, InstallError> fetch_version_json(const VersionInfo& info,
                                                                         const GameDirectories& dirs,
                                                                         std::stop_token stop = {});

std::expected<download::DownloadTask, InstallError> client_download_task(const version::ResolvedVersion& version,
                                                                         const GameDirectories& dirs,
                                                                         const VendorHosts& hosts);

std::vector<download::DownloadTask> library_download_tasks(const GameDirectories& dirs,
                                                           const std::vector<version::ResolvedLibrary>& libraries);

// Fetches the asset index (proved by the version's digest of it when given)
// and lists one task per object, then the index itself; the index is stored
// as read, so its task finds it in place rather than fetching it again.
std::expected<std::vector<download::DownloadTask>, InstallError> asset_download_tasks(const GameDirectories& dirs,
                                                                                      const version::AssetIndex& index,
                                                                                      const VendorHosts& hosts,
                                                                                      std::stop_token stop = {});

// The tasks of an asset index already in memory (the part of the above after the fetch).
std::expected<std::vector<download::DownloadTask>, InstallError> asset_tasks_from_index(
    const GameDirectories& dirs, const version::AssetIndex& index, std::string_view index_text,
    const VendorHosts& hosts);

// The fixed logging configuration handed to the game: 27 lines, CR LF, 1108 bytes.
extern const std::string_view kLoggingConfig;

std::expected<void, InstallError> write_logging_config(const GameDirectories& dirs, std::string_view version_id);

}  // namespace tovel::install
