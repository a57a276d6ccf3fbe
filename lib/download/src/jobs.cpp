/*
 * Runs one download as a job that can be cancelled by its id. The destination is resolved below
 * the data folder before the job is registered, so a refused path never enters the registry. From
 * there the registry entry and the progress reporter span the call to download_file, which returns
 * only when the download has ended.
 */
#include "tovel/download/jobs.hpp"

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/download/engine.hpp"

namespace tovel::download {

namespace fs = std::filesystem;

std::expected<fs::path, DownloadError> destination_inside(const fs::path& file, const fs::path& root) {
  auto refuse = [&] {
    return std::unexpected(
        DownloadError::io(fmt::format("refusing to write outside the data folder: {}", file.string())));
  };
  // "a/b/" names a folder, not a file.
  if (root.empty() || file.filename().empty()) return refuse();
  auto real = core::resolve_below(file, root, core::MissingTail::Allowed);
  if (real) return *real;
  // Two causes get a message of their own; Missing and Outside leave the switch and share the
  // general refusal below.
  switch (real.error()) {
    case core::PathMiss::Invalid:
      return std::unexpected(DownloadError::io("refusing a destination that holds a NUL character"));
    case core::PathMiss::TooLong:
      return std::unexpected(DownloadError::io("refusing a destination path longer than the system takes"));
    case core::PathMiss::Missing:
    case core::PathMiss::Outside:
      break;
  }
  return refuse();
}

std::expected<void, DownloadError> run_download_job(DownloadJobs& jobs, const DownloadTask& task,
                                                    const std::string& task_id, core::ChannelPtr channel,
                                                    const fs::path& data_root, std::chrono::milliseconds period) {
  auto destination = destination_inside(task.file, data_root);
  if (!destination) return std::unexpected(destination.error());
  // The copy carries the resolved path, so the download is given the path that was checked, not
  // the spelling that came in.
  DownloadTask job = task;
  job.file = *destination;

  DownloadState state;
  // Registered before it starts, so a cancel that arrives at once still reaches it.
  std::stop_source abort = jobs.registry.begin(task_id);
  auto reporter = report_download_progress(std::move(channel), state, period);
  auto result = download_file(job, state, abort.get_token());
  // A cancel is logged here but still goes back to the caller as an error.
  if (!result && result.error().kind == DownloadError::Kind::Aborted) {
    log::warn("download", "Installation cancelled");
  }
  reporter->stop();
  jobs.registry.end(task_id, abort);
  return result;
}

void cancel_download_job(DownloadJobs& jobs, const std::string& task_id) {
  // An id for which the registry reports nothing cancelled passes without a log line.
  if (jobs.registry.cancel(task_id)) log::warn("download", "Cancelling installation!");
}

}  // namespace tovel::download
