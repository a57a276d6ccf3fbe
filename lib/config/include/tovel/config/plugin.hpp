#pragma once
#include "tovel/core/plugin.hpp"

namespace tovel::config {
// "config": cmd_load_config_file, cmd_get_default_config, cmd_save_config,
// cmd_get_system_language, cmd_set_background_image, cmd_remove_background_image.
core::Plugin make_plugin();
}  // namespace tovel::config
