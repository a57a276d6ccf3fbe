/*
 * Registers seven commands that parse an invocation's named arguments, run one Modrinth request
 * each and turn the answer into a command outcome. The commands of a plugin share one immutable
 * settings object, and every answer leaves through the same helper, which maps an error to a
 * rejection.
 */
#include "tovel/modrinth/plugin.hpp"
#include "tovel/core/command_body.hpp"

#include <memory>

namespace tovel::modrinth {

namespace {

using core::CommandOutcome;
using core::Invocation;
using Texts = std::vector<std::string>;

// Only the error side rejects: a 404 whose body is JSON arrives as a value and resolves, as the
// tests expect.
CommandOutcome outcome(const Answer& answer) {
  if (!answer) return core::reject(answer.error());
  return core::OJson(*answer);
}

}  // namespace

core::Plugin make_plugin() { return make_plugin(settings()); }

core::Plugin make_plugin(Settings s) {
  // The commands outlive this call, so they own the settings jointly.
  auto cfg = std::make_shared<const Settings>(std::move(s));
  core::Plugin p{"modrinth", {}, {}, {}};
  auto add = [&](const char* name, auto fn) {
    // The handler copies cfg and fn, because add and what it captured by reference end with this
    // function.
    p.commands.emplace_back(name, [cfg, fn](Invocation& inv) -> CommandOutcome { return fn(*cfg, inv); });
  };
  add("cmd_search_projects", [](const Settings& c, Invocation& inv) {
    return inv.with_args<SearchParameters>([&](SearchParameters p) { return outcome(search_projects(c, p)); },
                                           "params");
  });
  add("cmd_get_project", [](const Settings& c, Invocation& inv) {
    return inv.with_args<std::string>([&](std::string id) { return outcome(get_project(c, id)); }, "idOrSlug");
  });
  add("cmd_get_multiple_projects", [](const Settings& c, Invocation& inv) {
    return inv.with_args<Texts>([&](Texts ids) { return outcome(get_multiple_projects(c, ids)); }, "ids");
  });
  add("cmd_get_all_dependencies", [](const Settings& c, Invocation& inv) {
    return inv.with_args<std::string>([&](std::string id) { return outcome(get_all_dependencies(c, id)); }, "id");
  });
  add("cmd_list_project_versions", [](const Settings& c, Invocation& inv) {
    // Names pair with types by position: idOrSlug fills the string, params the struct.
    return inv.with_args<std::string, ListProjectVersionsParams>(
        [&](std::string id, ListProjectVersionsParams p) { return outcome(list_project_versions(c, id, p)); },
        "idOrSlug", "params");
  });
  add("cmd_get_project_translations", [](const Settings& c, Invocation& inv) {
    return inv.with_args<Texts>([&](Texts ids) { return outcome(get_project_translations(c, ids)); }, "projectIds");
  });
  add("cmd_get_team_members", [](const Settings& c, Invocation& inv) {
    return inv.with_args<std::string>([&](std::string team) { return outcome(get_modrinth_team_members(c, team)); },
                                      "teamId");
  });
  return p;
}

}  // namespace tovel::modrinth
