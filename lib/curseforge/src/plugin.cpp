/*
 * Binds command names to CurseForge requests. A command decodes its named arguments from the
 * invocation, builds the path as separate segments and passes it to the mirror-first client, whose
 * answer then becomes the command's outcome. The commands share one immutable copy of the
 * settings, so they hold no other state between calls. Translations bypass the mirror-first step
 * and go straight to a single exchange.
 */
#include "tovel/curseforge/plugin.hpp"
#include "tovel/core/command_body.hpp"

#include <cstdint>
#include <memory>

namespace tovel::curseforge {

namespace {

using core::CommandOutcome;
using core::Invocation;
using core::Json;
using Id = std::int64_t;
using Path = std::vector<std::string>;

// Only a failed exchange is rejected. A JSON error body with, say, status 404 is an answer and
// therefore a success here, so callers must look inside it.
CommandOutcome outcome(const Answer& answer) {
  if (!answer) return core::reject(answer.error());
  return core::OJson(*answer);
}

std::string id(Id v) { return std::to_string(v); }

}  // namespace

core::Plugin make_plugin() { return make_plugin(settings()); }

core::Plugin make_plugin(Settings s) {
  // Each command copies this pointer into its closure, which keeps the settings alive after this
  // function has returned.
  auto cfg = std::make_shared<const Settings>(std::move(s));
  core::Plugin p{"curseforge", {}, {}, {}};
  auto add = [&](const char* name, auto fn) {
    p.commands.emplace_back(name, [cfg, fn](Invocation& inv) -> CommandOutcome { return fn(*cfg, inv); });
  };
  // The params become the query only when they are an object; a JSON null passed by the caller
  // adds no query at all.
  auto get = [](const Settings& c, Path path, const std::optional<Json>& params = std::nullopt) {
    return outcome(request_curseforge(c, "GET", path, params));
  };
  auto post = [](const Settings& c, Path path, const Json& body) {
    return outcome(request_curseforge(c, "POST", path, body));
  };

  add("cmd_search_mods", [get](const Settings& c, Invocation& inv) {
    return inv.with_args<Json>([&](Json params) { return get(c, {"v1", "mods", "search"}, params); }, "params");
  });
  add("cmd_get_mod", [](const Settings& c, Invocation& inv) {
    return inv.with_args<Id>([&](Id mod) { return outcome(get_curseforge_mod(c, mod)); }, "modId");
  });
  add("cmd_get_mods", [post](const Settings& c, Invocation& inv) {
    return inv.with_args<Json>([&](Json body) { return post(c, {"v1", "mods"}, body); }, "body");
  });
  add("cmd_get_featured_mods", [post](const Settings& c, Invocation& inv) {
    return inv.with_args<Json>([&](Json body) { return post(c, {"v1", "mods", "featured"}, body); }, "body");
  });
  add("cmd_get_mod_description", [get](const Settings& c, Invocation& inv) {
    // Types and names pair up by position: the Id is read from "modId", the Json from "params".
    return inv.with_args<Id, Json>(
        [&](Id mod, Json params) {
          return get(c, {"v1", "mods", id(mod), "description"}, params);
        },
        "modId", "params");
  });
  add("cmd_get_mod_files", [get](const Settings& c, Invocation& inv) {
    return inv.with_args<Id, Json>(
        [&](Id mod, Json params) {
          return get(c, {"v1", "mods", id(mod), "files"}, params);
        },
        "modId", "params");
  });
  add("cmd_get_mod_file", [get](const Settings& c, Invocation& inv) {
    return inv.with_args<Id, Id>(
        [&](Id mod, Id file) {
          return get(c, {"v1", "mods", id(mod), "files", id(file)});
        },
        "modId", "fileId");
  });
  add("cmd_get_files", [post](const Settings& c, Invocation& inv) {
    return inv.with_args<Json>([&](Json body) { return post(c, {"v1", "mods", "files"}, body); }, "body");
  });
  add("cmd_get_mod_file_changelog", [get](const Settings& c, Invocation& inv) {
    return inv.with_args<Id, Id>(
        [&](Id mod, Id file) {
          return get(c, {"v1", "mods", id(mod), "files", id(file), "changelog"});
        },
        "modId", "fileId");
  });
  add("cmd_get_mod_file_download_url", [get](const Settings& c, Invocation& inv) {
    return inv.with_args<Id, Id>(
        [&](Id mod, Id file) {
          return get(c, {"v1", "mods", id(mod), "files", id(file), "download-url"});
        },
        "modId", "fileId");
  });
  // Translations come from the mirror's own service only: never the official API, never with the key.
  add("cmd_get_mod_translations", [](const Settings& c, Invocation& inv) {
    return inv.with_args<std::vector<Id>>(
        [&](std::vector<Id> ids) {
          // The nested braces make an object, not an array: ids 3, 1, 3 give {"modids":[3,1,3]},
          // with order and duplicates kept.
          Json body = {{"modids", ids}};
          // Sent without mirror_answer_stands, so an answer with empty data is returned as it is.
          return outcome(send_curseforge_request({c.translate_base, "POST", {"curseforge"}, body, std::nullopt}));
        },
        "modIds");
  });
  return p;
}

}  // namespace tovel::curseforge
