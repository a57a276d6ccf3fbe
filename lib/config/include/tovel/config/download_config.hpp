#pragma once
// Download settings of the launcher configuration, shared with the download
// engine, which receives a copy of them for every job.

#include <cstdint>
#include <string>
#include <vector>

#include "tovel/core/json_fwd.hpp"

namespace tovel::download {
struct DownloadOptions;
}

namespace tovel::config {

// Mirror base URLs tried for library and asset downloads.
struct MirrorConfig {
  std::vector<std::string> libraries;
  std::vector<std::string> assets;

  bool operator==(const MirrorConfig&) const = default;
};

struct DownloadConfig {
  // Transfers a download batch keeps in flight (the engine takes it between 1 and its own upper bound).
  std::uint64_t max_connections = 100;
  // Bytes per second; 0 means no cap.
  std::uint64_t max_download_speed = 0;
  MirrorConfig mirror;
  // Read once per process, by the first configuration load.
  bool use_system_proxy = true;

  bool operator==(const DownloadConfig&) const = default;
};

// Every key may be missing and then keeps its default; a record may also come
// as an array of its values, trailing values left out taking their defaults.
core::JsonResult<void> read_value(core::JsonReader& r, MirrorConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, DownloadConfig& out);

void to_json(core::OJson& j, const MirrorConfig& v);
void to_json(core::OJson& j, const DownloadConfig& v);

// The engine's options for a batch under these settings; every caller of the
// engine that follows the player's settings takes them from here.
download::DownloadOptions download_options(const DownloadConfig& settings);

}  // namespace tovel::config
