#pragma once
#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::folder {
// "folder": cmd_get_data_location, cmd_get_instance_root.
core::Plugin make_plugin(const Context& context = process_context());
}  // namespace tovel::folder
