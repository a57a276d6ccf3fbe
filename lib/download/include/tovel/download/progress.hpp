#pragma once
// The reporter thread of a download job: sends the job's DownloadState over
// its channel once per period until stopped.

#include <chrono>
#include <memory>

#include "tovel/core/plugin.hpp"
#include "tovel/core/task.hpp"
#include "tovel/download/state.hpp"

namespace tovel::download {

inline constexpr std::chrono::milliseconds kReportPeriod{100};

// Starts the thread; stop() on the result (or its destruction) ends and joins it.
// A failing send is ignored.
std::unique_ptr<core::Reporter> report_download_progress(core::ChannelPtr channel, DownloadState state,
                                                         std::chrono::milliseconds period = kReportPeriod);

}  // namespace tovel::download
