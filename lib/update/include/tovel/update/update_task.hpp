#pragma once
// The self-update as the interface drives it: the endpoint of a channel, the
// check's answer, and the download-and-install task with its progress records.
// Everything logs under the target `update`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tovel/config/config.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/update/component.hpp"
#include "tovel/update/error.hpp"

namespace tovel::update {

// What the check command answers about a newer build.
struct UpdateInfo {
  std::string version;
  std::optional<std::int64_t> date;
  std::optional<std::string> notes;
  std::string download_url;
};
UpdateInfo update_info(const Release& release);
void to_json(core::OJson& j, const UpdateInfo& v);

// The `UpdateProgress` records, tagged by "phase".
namespace progress {
core::OJson checking();
core::OJson downloading(std::uint64_t downloaded, std::optional<std::uint64_t> total);
core::OJson downloaded();
core::OJson installing();
}  // namespace progress

// Lets a downloading record through at most once per period, the first no
// sooner than one period after the start.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(Clock::time_point start, std::chrono::nanoseconds period = std::chrono::milliseconds(100))
      : last_(start), period_(period) {}
  bool due(Clock::time_point now) {
    if (now - last_ < period_) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::time_point last_;
  std::chrono::nanoseconds period_;
};

// TOVEL_UPDATE_BASE_URL when set to valid UTF-8, else `built_in`; trailing "/" removed.
std::string update_base(std::string_view built_in);
// base + "/v1/" + channel word + "/{{target}}/{{arch}}/{{current_version}}".
std::string endpoint_for(std::string_view base, config::UpdateChannel channel);

// An updater that asks only the channel's endpoint.
std::expected<Updater, UpdateError> build_updater(const UpdaterComponent& component, std::string_view built_in,
                                                  config::UpdateChannel channel);

// The body of the update task. A stopped task answers Join and sends and logs nothing more.
std::expected<void, UpdateError> run_update_install(const UpdaterComponent& component, std::string_view built_in,
                                                    config::UpdateChannel channel, const core::ChannelPtr& on_progress,
                                                    std::stop_token stop);

}  // namespace tovel::update
