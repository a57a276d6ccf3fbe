#pragma once
// The `download` plugin: cmd_spawn_download_task and cmd_cancel_download_task.

#include "tovel/core/plugin.hpp"

namespace tovel::download {

core::Plugin make_plugin();

}  // namespace tovel::download
