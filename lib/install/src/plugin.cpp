/*
 * Offers the installation to the page as a command that runs it and one that cancels it, together
 * with the commands of the loader version lists. Both install commands meet in one task slot kept
 * in the app's state, while a reporter sends the current event over the channel during the run.
 */
#include "tovel/install/plugin.hpp"

#include <chrono>

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/task.hpp"
#include "tovel/install/vanilla.hpp"

namespace tovel::install {

namespace {

constexpr std::chrono::milliseconds kReportPeriod{100};

// The one running install, whatever instance it installs.
struct PluginState {
  core::TaskSlot slot;
};

core::CommandOutcome spawn_install_task(core::Invocation& inv, const std::function<InstallEnvironment()>& environment) {
  auto config = inv.arg<config::Config>("config");
  TOVEL_TRY(config);
  auto instance = inv.arg<instance::Instance>("instance");
  TOVEL_TRY(instance);
  auto channel = inv.channel("channel");
  TOVEL_TRY(channel);
  auto state = inv.state<PluginState>("state");
  TOVEL_TRY(state);

  // The slot is taken only after the arguments have been read, so a bad argument returns without
  // having to release it. From here on, each path must reach the end call below.
  auto task = (*state)->slot.try_begin();
  if (!task) return core::reject(InstallError::of(InstallError::Kind::AlreadyInstalling));

  auto current = std::make_shared<CurrentEvent>();
  // Each report sends the event as it stands at that moment, so changes between two reports are
  // not sent one by one.
  core::Reporter reporter(kReportPeriod, [channel = *channel, current] {
    if (channel) channel->send(current->to_json());
  });
  auto result = run_install_task(*config, *instance, current, environment(), task->stop.get_token());
  // A stop can surface as various errors, such as Aborted, so any failure after a stop request is
  // reported as cancelled. An install that succeeded despite a late request stays a success.
  if (!result && task->stop.stop_requested()) {
    log::warn(kLogTarget, "Installation cancelled");
    result = std::unexpected(InstallError::cancelled(task->id));
  }
  // Stopped before the slot is freed, so that this run's reports end before another install can
  // begin.
  reporter.stop();
  (*state)->slot.end(*task);
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

core::CommandOutcome cancel_install_task(core::Invocation& inv) {
  auto state = inv.state<PluginState>("state");
  TOVEL_TRY(state);
  (*state)->slot.cancel([] { log::warn(kLogTarget, "Cancelling installation!"); });
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(std::function<InstallEnvironment()> environment, loader::VersionListEnv lists) {
  core::Plugin p{"install", {}, {}, {}};
  p.commands.emplace_back("cmd_spawn_install_task",
                          [environment](core::Invocation& inv) { return spawn_install_task(inv, environment); });
  p.commands.emplace_back("cmd_cancel_install_task", cancel_install_task);
  // Only fills a gap: a fetch_manifest set by the caller is kept. It must be set before lists is
  // moved below.
  if (!lists.fetch_manifest) {
    lists.fetch_manifest = [environment]() -> std::expected<core::OJson, core::OJson> {
      auto manifest = fetch_version_manifest(environment().hosts);
      if (!manifest) return std::unexpected(to_error_record(manifest.error()));
      return core::OJson(*manifest);
    };
  }
  for (auto& command : loader::version_list_commands(std::move(lists))) p.commands.push_back(std::move(command));
  // Both install commands look up this state, so setup has to run before either is invoked.
  p.setup = [](core::AppHandle& app) {
    app.manage<PluginState>();
    loader::setup_version_lists(app);
  };
  return p;
}

core::Plugin make_plugin(const folder::Context& context) {
  loader::VersionListEnv lists;
  lists.hosts = [hosts = loader::LoaderHosts::from(context.endpoints)] { return hosts; };
  return make_plugin([context] { return install_environment(context); }, std::move(lists));
}

}  // namespace tovel::install
