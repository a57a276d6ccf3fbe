#pragma once
#include "tovel/core/plugin.hpp"

namespace tovel::folder {
// "folder": cmd_get_data_location, cmd_get_instance_root.
core::Plugin make_plugin();
}  // namespace tovel::folder
