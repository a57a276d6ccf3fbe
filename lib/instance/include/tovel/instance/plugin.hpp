#pragma once
#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::instance {
// "instance": cmd_create_instance, cmd_list_instances, cmd_get_instance_by_id,
// cmd_update_instance, cmd_delete_instance, cmd_add_background_file,
// cmd_get_background_path, cmd_remove_background, cmd_remove_install_lock,
// cmd_calculate_playtime. No state: every command works from the data folder.
core::Plugin make_plugin(const folder::Context& context = folder::process_context());
}  // namespace tovel::instance
