#pragma once
// The multi loop behind download_files and download_file.

#include <cstdint>
#include <expected>
#include <stop_token>
#include <vector>

#include "tovel/download/engine.hpp"
#include "tovel/download/mirror.hpp"

namespace tovel::download::detail {

struct LoopOptions {
  int max_attempts = kMaxAttempts;
  std::size_t max_in_flight = 1;     // the most; the loop starts with fewer (InFlightWindow)
  bool log_failures = true;          // "Downloaded failed: ..." for every failed attempt
  std::uint64_t speed_cap = 0;       // bytes per second; 0: none
  bool total_from_response = false;  // take totalBytes from the response's stated length
  MirrorTable* library_mirrors = nullptr;
  MirrorTable* asset_mirrors = nullptr;
  const DownloadSources* sources = nullptr;  // prefixes the mirrors replace
  const http::Client* client = nullptr;      // the shared client when null
};

// Runs every task to success, or ends with the first error of a task whose
// attempts are used up (or Aborted once `stop` is requested). Raises
// `completedTasks` for each file in place and `completedBytes` as bytes arrive,
// taking back the bytes of failed attempts.
std::expected<void, DownloadError> run_transfers(const std::vector<DownloadTask>& tasks, const LoopOptions& options,
                                                 const DownloadState& state, std::stop_token stop);

}  // namespace tovel::download::detail
