/*
 * Offers downloads as two commands, one that runs a job and one that cancels it by the same id.
 * Both work on one shared DownloadJobs, which setup places in the app, so setup has to come before
 * either command.
 */
#include "tovel/download/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/core/uuid.hpp"
#include "tovel/download/jobs.hpp"

namespace tovel::download {

namespace {

// The id in its one written form, so every spelling of a UUID names the same job.
std::expected<std::string, core::OJson> task_id(core::Invocation& inv) {
  auto id = inv.arg<core::Uuid>("taskId");
  if (!id) return std::unexpected(id.error());
  return id->hyphenated();
}

// Nothing starts until the arguments and the shared state have all been obtained. The command
// answers only after run_download_job returns, so null means the download succeeded.
core::CommandOutcome spawn_download_task(const std::filesystem::path& root, core::Invocation& inv) {
  auto task = inv.arg<DownloadTask>("downloadTask");
  if (!task) return std::unexpected(task.error());
  auto id = task_id(inv);
  if (!id) return std::unexpected(id.error());
  auto channel = inv.channel("channel");
  if (!channel) return std::unexpected(channel.error());
  auto jobs = inv.state<DownloadJobs>("jobs");
  if (!jobs) return std::unexpected(jobs.error());
  auto result = run_download_job(**jobs, *task, *id, *channel, root);
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

// Answers null whether or not a job had this id.
core::CommandOutcome cancel_download_task(core::Invocation& inv) {
  auto id = task_id(inv);
  if (!id) return std::unexpected(id.error());
  auto jobs = inv.state<DownloadJobs>("jobs");
  if (!jobs) return std::unexpected(jobs.error());
  cancel_download_job(**jobs, *id);
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"download", {}, {}, {}};
  // The root is copied into the closure, which can outlive the context passed by reference.
  p.commands.emplace_back("cmd_spawn_download_task", [root = context.location.root](core::Invocation& inv) {
    return spawn_download_task(root, inv);
  });
  p.commands.emplace_back("cmd_cancel_download_task", cancel_download_task);
  p.setup = [](core::AppHandle& app) { app.manage<DownloadJobs>(); };
  return p;
}

}  // namespace tovel::download
