#include "tovel/config/plugin.hpp"

#include "tovel/config/background_image.hpp"
#include "tovel/config/config.hpp"
#include "tovel/config/config_file.hpp"
#include "tovel/config/system_language.hpp"
#include "tovel/core/error.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::config {

namespace {

core::CommandOutcome load_config(const ConfigLoaded& on_loaded) {
  auto config = load_config_file(folder::data_location().config);
  if (!config) return core::reject(config.error());
  if (on_loaded) on_loaded(*config);
  return serialize_config_json(*config);
}

core::CommandOutcome get_default_config(core::Invocation&) { return serialize_config_json(default_config()); }

core::CommandOutcome save(core::Invocation& inv) {
  auto config = inv.arg<Config>("config");
  TOVEL_TRY(config);
  if (auto saved = save_config(folder::data_location().config, *config); !saved) return core::reject(saved.error());
  return core::OJson(nullptr);
}

core::CommandOutcome get_language(core::Invocation&) { return core::OJson(get_system_language()); }

core::CommandOutcome set_background(core::Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  TOVEL_TRY(path);
  auto name = set_background_image(folder::data_location().root, *path);
  if (!name) return core::reject(name.error());
  return core::OJson(*name);
}

core::CommandOutcome remove_background(core::Invocation&) {
  if (auto removed = remove_background_image(folder::data_location().root); !removed) {
    return core::reject(removed.error());
  }
  return core::OJson(nullptr);
}

}  // namespace

core::Plugin make_plugin(ConfigLoaded on_loaded) {
  core::Plugin p{"config", {}, {}, {}};
  p.commands.emplace_back("cmd_load_config_file",
                          [on_loaded](core::Invocation&) { return load_config(on_loaded); });
  p.commands.emplace_back("cmd_get_default_config", get_default_config);
  p.commands.emplace_back("cmd_save_config", save);
  p.commands.emplace_back("cmd_get_system_language", get_language);
  p.commands.emplace_back("cmd_set_background_image", set_background);
  p.commands.emplace_back("cmd_remove_background_image", remove_background);
  return p;
}

}  // namespace tovel::config
