#include "tovel/statistics/plugin.hpp"

#include "tovel/core/error.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/statistics/statistics.hpp"

namespace tovel::statistics {

namespace {

std::filesystem::path file() { return statistics_path(folder::data_location().root); }

core::CommandOutcome get_statistics(core::Invocation&) {
  auto entries = read_statistics(file());
  if (!entries) return core::reject(entries.error());
  return core::answer(*entries);
}

core::CommandOutcome get_statistics_by_profile(core::Invocation& inv) {
  auto profile = inv.arg<StatisticsProfile>("profile");
  TOVEL_TRY(profile);
  auto entries = read_statistics(file());
  if (!entries) return core::reject(entries.error());
  std::vector<StatisticsEntry> kept;
  for (auto& e : *entries) {
    if (e.profile == *profile) kept.push_back(std::move(e));
  }
  return core::answer(kept);
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"statistics", {}, {}, {}};
  p.commands.emplace_back("cmd_get_statistics", get_statistics);
  p.commands.emplace_back("cmd_get_statistics_by_profile", get_statistics_by_profile);
  return p;
}

}  // namespace tovel::statistics
