#pragma once
// The `download` plugin: cmd_spawn_download_task and cmd_cancel_download_task.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::download {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::download
