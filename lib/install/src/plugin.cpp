#include "tovel/install/plugin.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>

#include "tovel/core/log.hpp"
#include "tovel/core/task.hpp"

namespace tovel::install {

namespace {

constexpr std::chrono::milliseconds kReportPeriod{100};

// The one running install, whatever instance it installs. A cancelled task
// keeps the slot until it has really ended, so no second install starts while
// the first still writes into the same folders.
class InstallSlot {
 public:
  std::optional<std::stop_source> try_begin() {
    std::lock_guard lock(mutex_);
    if (running_) return std::nullopt;
    running_.emplace();
    return *running_;
  }
  void end(const std::stop_source& task) {
    std::lock_guard lock(mutex_);
    if (running_ && *running_ == task) running_.reset();
  }
  // Asks the running task to stop; false when none runs or it was already asked.
  bool cancel() {
    std::lock_guard lock(mutex_);
    if (!running_ || running_->stop_requested()) return false;
    return running_->request_stop();
  }

 private:
  std::mutex mutex_;
  std::optional<std::stop_source> running_;
};

struct PluginState {
  InstallSlot slot;
  std::atomic<std::uint64_t> next_task_id{1};
};

core::CommandOutcome spawn_install_task(core::Invocation& inv, const std::function<InstallEnvironment()>& environment) {
  auto config = inv.arg<config::Config>("config");
  if (!config) return std::unexpected(config.error());
  auto instance = inv.arg<instance::Instance>("instance");
  if (!instance) return std::unexpected(instance.error());
  auto channel = inv.channel("channel");
  if (!channel) return std::unexpected(channel.error());
  auto state = inv.state<PluginState>("state");
  if (!state) return std::unexpected(state.error());

  auto task = (*state)->slot.try_begin();
  if (!task) return core::reject(InstallError::of(InstallError::Kind::AlreadyInstalling));
  auto task_id = (*state)->next_task_id.fetch_add(1);

  auto current = std::make_shared<CurrentEvent>();
  core::Reporter reporter(kReportPeriod, [channel = *channel, current] {
    if (channel) channel->send(current->to_json());
  });
  auto result = run_install_task(*config, *instance, current, environment(), task->get_token());
  if (!result && task->stop_requested()) {
    log::warn(kLogTarget, "Installation cancelled");
    result = std::unexpected(InstallError::cancelled(task_id));
  }
  reporter.stop();
  (*state)->slot.end(*task);
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

core::CommandOutcome cancel_install_task(core::Invocation& inv) {
  auto state = inv.state<PluginState>("state");
  if (!state) return std::unexpected(state.error());
  if ((*state)->slot.cancel()) log::warn(kLogTarget, "Cancelling installation!");
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(std::function<InstallEnvironment()> environment) {
  core::Plugin p{"install", {}, {}, {}};
  p.commands.emplace_back("cmd_spawn_install_task",
                          [environment](core::Invocation& inv) { return spawn_install_task(inv, environment); });
  p.commands.emplace_back("cmd_cancel_install_task", cancel_install_task);
  p.setup = [](core::AppHandle& app) { app.manage<PluginState>(); };
  return p;
}

}  // namespace tovel::install
