/*
 * Hands a Reporter a callback that turns the download state into JSON and sends it.
 */
#include "tovel/download/progress.hpp"

#include "tovel/core/json.hpp"

namespace tovel::download {

std::unique_ptr<core::Reporter> report_download_progress(core::ChannelPtr channel, DownloadState state,
                                                         std::chrono::milliseconds period) {
  return std::make_unique<core::Reporter>(period, [channel = std::move(channel), state = std::move(state)] {
    // Without a channel, a report builds no snapshot and sends nothing.
    if (!channel) return;
    core::OJson snapshot = state;
    channel->send(snapshot);
  });
}

}  // namespace tovel::download
