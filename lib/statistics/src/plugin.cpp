/*
 * Answers the launch history to the page, whole or for one profile. The file's path is settled
 * when the plugin is made, but the file is read again on every call, so new launches show up
 * without a restart.
 */
#include "tovel/statistics/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/statistics/statistics.hpp"

namespace tovel::statistics {

namespace {

core::CommandOutcome get_statistics(const std::filesystem::path& file) {
  auto entries = read_statistics(file);
  if (!entries) return core::reject(entries.error());
  return core::answer(*entries);
}

core::CommandOutcome get_statistics_by_profile(const std::filesystem::path& file, core::Invocation& inv) {
  auto profile = inv.arg<StatisticsProfile>("profile");
  // A malformed profile ends the command before the file is touched.
  TOVEL_TRY(profile);
  auto entries = read_statistics(file);
  if (!entries) return core::reject(entries.error());
  std::vector<StatisticsEntry> kept;
  for (auto& e : *entries) {
    // Kind and UUID must both match; the file's order is kept.
    if (e.profile == *profile) kept.push_back(std::move(e));
  }
  return core::answer(kept);
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"statistics", {}, {}, {}};
  auto file = statistics_path(context.location.root);
  // The path is captured by value because the handler outlives this function.
  p.commands.emplace_back("cmd_get_statistics", [file](core::Invocation&) { return get_statistics(file); });
  p.commands.emplace_back("cmd_get_statistics_by_profile",
                          [file](core::Invocation& inv) { return get_statistics_by_profile(file, inv); });
  return p;
}

}  // namespace tovel::statistics
