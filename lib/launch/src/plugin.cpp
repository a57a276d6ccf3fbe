/*
 * Offers the launch to the interface as two commands, one that starts it and stays until it is
 * done, and one that cancels it. Both find the same LaunchPluginState, whose slot lets one launch
 * run at a time and holds the stop source. During a launch, a StageSender passes snapshots of the
 * LaunchEvent to the caller's channel, driven by a timer and by stage changes. The end has a fixed
 * order: stop the timer, close the sender, then free the slot.
 */
#include "tovel/launch/plugin.hpp"

#include <exception>

#include <fmt/format.h>

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"

namespace tovel::launch {

namespace {

using Kind = LaunchError::Kind;

// Sends the event's snapshots while the job runs: every period and on every
// stage change, one at a time so the interface never sees a stage go back.
class StageSender {
 public:
  StageSender(core::ChannelPtr channel, std::shared_ptr<LaunchEvent> event)
      : channel_(std::move(channel)), event_(std::move(event)) {}
  void send() {
    // Held over both the snapshot and the send; otherwise a second thread could take a newer
    // snapshot and deliver it first.
    std::lock_guard lock(mutex_);
    if (open_) channel_->send(event_->snapshot());
  }
  // Waits for a send in progress. The event can outlive the command and still report changes, and
  // these are dropped from here on.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
  core::ChannelPtr channel_;
  std::shared_ptr<LaunchEvent> event_;
};

core::CommandOutcome spawn(core::Invocation& inv, const std::function<LaunchEnvironment()>& environment) {
  auto state = inv.state<LaunchPluginState>("state");
  TOVEL_TRY(state);
  auto config = inv.arg<config::Config>("config");
  TOVEL_TRY(config);
  auto instance = inv.arg<instance::Instance>("instance");
  TOVEL_TRY(instance);
  auto channel = inv.channel("channel");
  TOVEL_TRY(channel);

  // Taken after the arguments have been read, so a malformed call returns without occupying the
  // slot.
  auto task = (*state)->slot.try_begin();
  if (!task) return core::reject(LaunchError::of(Kind::AnothorInstanceLaunching));

  auto event = std::make_shared<LaunchEvent>();
  auto sender = std::make_shared<StageSender>(*channel, event);
  // Gives the interface a first stage before the timer or a change has had reason to send one.
  sender->send();
  event->on_change([sender] { sender->send(); });
  core::Reporter reporter(std::chrono::milliseconds(100), [sender] { sender->send(); });

  std::expected<int, LaunchError> result = std::unexpected(LaunchError::of(Kind::Other));
  std::string panic;
  // An exception must not pass this point, or the slot would stay taken and later launches would
  // be refused. The environment is built inside the block for the same reason.
  try {
    result = launch_task(*config, *instance, event, environment(), task->stop.get_token());
  } catch (const std::exception& e) {
    panic = e.what();
  } catch (...) {
    panic = "unknown failure";
  }
  reporter.stop();
  sender->close();
  (*state)->slot.end(*task);

  if (!panic.empty()) {
    log::warn("launch", "Launch cancelled");
    return core::reject(
        LaunchError::of(Kind::Aborted, fmt::format("task {} panicked with message {}", task->id, panic)));
  }
  // After a stop request, whatever error the launch ended with is reported as the cancellation. A
  // launch that still succeeded keeps its result.
  if (!result && task->stop.stop_requested()) {
    log::warn("launch", "Launch cancelled");
    return core::reject(LaunchError::of(Kind::Aborted, core::cancelled_task_text(task->id)));
  }
  if (!result) return core::reject(result.error());
  return core::OJson(static_cast<std::uint32_t>(*result));
}

// The answer is null and says nothing of the launch; its end is reported by the spawn command's
// own answer.
core::CommandOutcome cancel(core::Invocation& inv) {
  auto state = inv.state<LaunchPluginState>("state");
  TOVEL_TRY(state);
  (*state)->slot.cancel([] { log::warn("launch", "Cancelling launch!"); });
  return core::OJson(nullptr);
}

}  // namespace

// Takes a function, not a finished environment, so each launch works with values made at its own
// start.
core::Plugin make_plugin(std::function<LaunchEnvironment()> environment) {
  core::Plugin p{"launch", {}, {}, {}};
  p.commands.emplace_back("cmd_spawn_launch_task",
                          [environment](core::Invocation& inv) { return spawn(inv, environment); });
  p.commands.emplace_back("cmd_cancel_launch_task", cancel);
  // Registers the state that both commands look up, so setup has to run before either is called.
  p.setup = [](core::AppHandle& app) { app.manage<LaunchPluginState>(); };
  return p;
}

core::Plugin make_plugin(const folder::Context& context) {
  return make_plugin([context] { return launch_environment(context); });
}

}  // namespace tovel::launch
