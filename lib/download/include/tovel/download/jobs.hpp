#pragma once
// Single-file download jobs started by the interface, keyed by a task id it chose.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "tovel/core/plugin.hpp"
#include "tovel/core/task.hpp"
#include "tovel/download/error.hpp"
#include "tovel/download/progress.hpp"
#include "tovel/download/task.hpp"

namespace tovel::download {

// The download plugin's state: the abort handles of running jobs.
struct DownloadJobs {
  core::TaskRegistry registry;
};

// Runs one job to its end: checks that the destination lies inside
// `data_root`, registers the job under `task_id`, reports its progress over
// `channel` and fetches the file. A cancelled job answers `Aborted` after the
// warning "Installation cancelled". The job's end removes only its own entry.
std::expected<void, DownloadError> run_download_job(DownloadJobs& jobs, const DownloadTask& task,
                                                    const std::string& task_id, core::ChannelPtr channel,
                                                    const std::filesystem::path& data_root,
                                                    std::chrono::milliseconds period = kReportPeriod);

// Aborts the job registered under `task_id`, if any, with the warning
// "Cancelling installation!".
void cancel_download_job(DownloadJobs& jobs, const std::string& task_id);

// The destination's real path (core::real_path: every link and ".." resolved,
// a missing tail kept as written) when it lies inside `root`; an `Io` error
// otherwise, which names a NUL inside or a path too long for the system.
std::expected<std::filesystem::path, DownloadError> destination_inside(const std::filesystem::path& file,
                                                                       const std::filesystem::path& root);

}  // namespace tovel::download
