/*
 * Connects the updater to the application as two plugins. The "updater" plugin's setup stores the
 * UpdaterComponent that the commands of the "update" plugin look up, so both must be registered
 * for checking and installing to work. A check only answers the page, while an install occupies
 * the shared UpdateSlot, runs to its end and then asks for a relaunch. Cancelling reaches the
 * install through that same slot.
 */
#include "tovel/update/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/task.hpp"
#include "tovel/update/update_task.hpp"

namespace tovel::update {

namespace {

// The running update's abort handle. One update runs at a time: two would
// race to replace the same program file.
struct UpdateSlot {
  core::TaskSlot task;
};

core::CommandOutcome check_update(core::Invocation& inv, const std::string& built_in) {
  auto channel = inv.arg<config::UpdateChannel>("channel");
  TOVEL_TRY(channel);
  auto component = inv.state<UpdaterComponent>("updater");
  TOVEL_TRY(component);
  auto updater = build_updater(**component, built_in, *channel);
  if (!updater) return core::reject(updater.error());
  // No stop token is passed, so cmd_cancel_update does not reach a plain check.
  auto release = updater->check();
  if (!release) return core::reject(UpdateError::updater(release.error().message));
  // Null tells the page that nothing newer exists; failures are rejections instead.
  if (!*release) return core::OJson(nullptr);
  return core::answer(update_info(**release));
}

core::CommandOutcome download_and_install_update(core::Invocation& inv, const std::string& built_in) {
  auto channel = inv.arg<config::UpdateChannel>("channel");
  TOVEL_TRY(channel);
  auto on_progress = inv.channel("onProgress");
  TOVEL_TRY(on_progress);
  auto slot = inv.state<UpdateSlot>("state");
  TOVEL_TRY(slot);
  auto component = inv.state<UpdaterComponent>("updater");
  TOVEL_TRY(component);
  // Taken only after every argument and state lookup has succeeded. No return lies between a
  // successful try_begin and the end call below, so an early failure cannot leave the slot
  // occupied.
  auto task = (*slot)->task.try_begin();
  if (!task) return core::reject(UpdateError::updater("An update is already being downloaded and installed"));
  auto result = run_update_install(**component, built_in, *channel, *on_progress, task->stop.get_token());
  // The task body does not know its own identifier, so its Join error is replaced by one that
  // names the task.
  if (!result && result.error().kind == UpdateError::Kind::Join) {
    result = std::unexpected(UpdateError::cancelled(task->id));
  }
  (*slot)->task.end(*task);
  // The slot is already free here, so a failed or cancelled update can be tried again. Only
  // success goes on to the relaunch, which uses the stored path because /proc/self/exe names the
  // deleted old file once it has been replaced.
  if (!result) return core::reject(result.error());
  (*component)->relaunch.request((*component)->host.executable);
  return core::OJson(nullptr);
}

core::CommandOutcome cancel_update(core::Invocation& inv) {
  auto slot = inv.state<UpdateSlot>("state");
  TOVEL_TRY(slot);
  (*slot)->task.cancel([] { log::info("update", "Update cancelled"); });
  // The answer is the same whether or not an update was running.
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(std::string built_in) {
  core::Plugin p{"update", {}, {}, {}};
  // The lambdas outlive this call, so each holds its own copy of the address.
  p.commands.emplace_back("cmd_check_update",
                          [built_in](core::Invocation& inv) { return check_update(inv, built_in); });
  p.commands.emplace_back("cmd_download_and_install_update",
                          [built_in](core::Invocation& inv) { return download_and_install_update(inv, built_in); });
  p.commands.emplace_back("cmd_cancel_update", cancel_update);
  p.setup = [](core::AppHandle& app) { app.manage<UpdateSlot>(); };
  return p;
}

core::Plugin make_updater_plugin(UpdaterConfig config, HostProgram host) {
  core::Plugin p{"updater", {}, {}, {}};
  p.setup = [config = std::move(config), host = std::move(host)](core::AppHandle& app) {
    app.manage<UpdaterComponent>(config, host);
  };
  return p;
}

}  // namespace tovel::update
