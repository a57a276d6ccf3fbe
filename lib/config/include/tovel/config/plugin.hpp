#pragma once
#include <functional>

#include "tovel/config/config.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::config {

// Called with each configuration that cmd_load_config_file read successfully.
using ConfigLoaded = std::function<void(const Config&)>;

// "config": cmd_load_config_file, cmd_get_default_config, cmd_save_config,
// cmd_get_system_language, cmd_set_background_image, cmd_remove_background_image.
core::Plugin make_plugin(ConfigLoaded on_loaded = {}, const folder::Context& context = folder::process_context());

}  // namespace tovel::config
