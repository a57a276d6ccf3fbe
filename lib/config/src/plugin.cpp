/*
 * Offers the configuration operations as named commands. make_plugin registers the handlers above
 * it, which call the load, save, language and image functions, turn a failure into a rejection and
 * wrap a result as JSON. Handlers that need the data location get it from the closure that
 * registers them; the other two are registered directly.
 */
#include "tovel/config/plugin.hpp"

#include "tovel/config/background_image.hpp"
#include "tovel/config/config.hpp"
#include "tovel/config/config_file.hpp"
#include "tovel/config/system_language.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"

namespace tovel::config {

namespace {

core::CommandOutcome load_config(const folder::DataLocation& location, const ConfigLoaded& on_loaded) {
  auto config = load_config_file(location.config);
  if (!config) return core::reject(config.error());
  // An empty callback is skipped. It runs before the reply is built, and not at all when loading
  // failed.
  if (on_loaded) on_loaded(*config);
  return serialize_config_json(*config);
}

core::CommandOutcome get_default_config(core::Invocation&) { return serialize_config_json(default_config()); }

core::CommandOutcome save(const folder::DataLocation& location, core::Invocation& inv) {
  auto config = inv.arg<Config>("config");
  TOVEL_TRY(config);
  // Dereferencing config relies on TOVEL_TRY having left the function when the argument could not
  // be read.
  if (auto saved = save_config(location.config, *config); !saved) return core::reject(saved.error());
  return core::OJson(nullptr);
}

core::CommandOutcome get_language(core::Invocation&) { return core::OJson(get_system_language()); }

core::CommandOutcome set_background(const folder::DataLocation& location, core::Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  TOVEL_TRY(path);
  auto name = set_background_image(location.root, *path);
  if (!name) return core::reject(name.error());
  // The reply is the name set_background_image gives back, not the path that came in.
  return core::OJson(*name);
}

core::CommandOutcome remove_background(const folder::DataLocation& location) {
  if (auto removed = remove_background_image(location.root); !removed) {
    return core::reject(removed.error());
  }
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(ConfigLoaded on_loaded, const folder::Context& context) {
  core::Plugin p{"config", {}, {}, {}};
  // The lambdas below capture location by value, which copies the object behind this reference, so
  // a command does not need context to be still alive when it runs.
  const auto& location = context.location;
  p.commands.emplace_back("cmd_load_config_file",
                          [location, on_loaded](core::Invocation&) { return load_config(location, on_loaded); });
  p.commands.emplace_back("cmd_get_default_config", get_default_config);
  p.commands.emplace_back("cmd_save_config", [location](core::Invocation& inv) { return save(location, inv); });
  p.commands.emplace_back("cmd_get_system_language", get_language);
  p.commands.emplace_back("cmd_set_background_image",
                          [location](core::Invocation& inv) { return set_background(location, inv); });
  p.commands.emplace_back("cmd_remove_background_image",
                          [location](core::Invocation&) { return remove_background(location); });
  return p;
}

}  // namespace tovel::config
