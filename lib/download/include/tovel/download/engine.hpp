#pragma once
// The download engine: puts files from the network onto the disk and proves
// them by their digests.
//
// Every file is written to a temporary sibling, hashed (as it arrives, or read
// back once written), forced to the disk and renamed over its final path only
// once its digest matched: an attempt that fails or is cancelled leaves the old
// file (or nothing) in place. Transfers run on one libcurl multi loop per call
// with connections of its own; it starts with a few in flight and adds more,
// up to the player's `max_connections`, while it mostly waits on the network.
// Over HTTP/2 they share connections. Cancelling the stop token ends the call
// at once with `Aborted`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <vector>

#include "tovel/core/endpoints.hpp"
#include "tovel/download/error.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"
#include "tovel/http/client.hpp"

namespace tovel::download {

// The most transfers one batch keeps in flight, whatever the configuration
// asks: each holds a socket, a file being written and a buffer, and beyond a
// few hundred a server sees a flood rather than a download.
inline constexpr std::uint64_t kMaxTransfersInFlight = 256;
// Attempts per file in a batch.
inline constexpr int kMaxAttempts = 5;
// A speed cap at or below this many bytes per second is no cap.
inline constexpr std::uint64_t kMinSpeedCap = 1024;

// The vendor's hosts as the engine sees them: the prefixes that mirrors
// replace and the hosts that classify tasks of type Unknown.
struct DownloadSources {
  std::string library_prefix;  // vendor library server, without a trailing slash
  std::string asset_prefix;    // vendor asset server, without a trailing slash
  std::string library_host;    // host[:port] of each, compared with a task's address
  std::string asset_host;
  std::string modrinth_host;
  // The client whose settings and connections the transfers use; the
  // process's shared one when null.
  const http::Client* client = nullptr;

  static DownloadSources from(const core::Endpoints& endpoints);
};

// What a batch takes from the player's download settings (the caller maps
// them); the defaults are the settings' own.
struct DownloadOptions {
  std::uint64_t max_connections = 100;       // the most transfers in flight, see transfers_in_flight
  std::uint64_t max_download_speed = 0;      // bytes per second; at most kMinSpeedCap: no cap
  std::vector<std::string> library_mirrors;  // bases standing in for the vendor's library server
  std::vector<std::string> asset_mirrors;    // and for its asset server

  bool operator==(const DownloadOptions&) const = default;
};

// The most transfers one batch keeps in flight: `max_connections`, at least 1
// and at most kMaxTransfersInFlight. A batch starts with fewer and grows
// towards it while the round trip, not the loop or the disk, sets its pace.
std::size_t transfers_in_flight(const DownloadOptions& options);

// Fetches the tasks whose files are not already present and intact: at most
// transfers_in_flight(options) transfers in flight, library and asset
// mirrors, five attempts per file, the options' speed cap. Fails with the
// first file that failed five times (logging each failed attempt under
// `download`).
std::expected<void, DownloadError> download_files(
    std::vector<DownloadTask> tasks, DownloadOptions options, const DownloadState& state, std::stop_token stop = {},
    const DownloadSources& sources = DownloadSources::from(core::endpoints()));

// Fetches one file in one attempt from its own address, without mirrors or cap;
// the state's counters are reset to a job of one task.
std::expected<void, DownloadError> download_file(const DownloadTask& task, const DownloadState& state,
                                                 std::stop_token stop = {});

// The tasks whose files still need fetching, in the order given. A file counts
// as present when its digest matches; for a task without a digest, when it
// exists (and has the task's size, if one is given). A file that cannot be read
// is fetched again. Raises `completed` by one for every file read to its end.
std::vector<DownloadTask> verify_existing_files(std::vector<DownloadTask> tasks, std::atomic<std::uint64_t>& completed,
                                                std::stop_token stop = {});

// Gives an Unknown task the type its host stands for; other types are kept.
std::expected<DownloadTaskType, DownloadError> classify_task(const DownloadTask& task, const DownloadSources& sources);

}  // namespace tovel::download
