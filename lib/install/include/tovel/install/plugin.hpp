#pragma once
// The `install` plugin: cmd_spawn_install_task and cmd_cancel_install_task.

#include <functional>

#include "tovel/core/plugin.hpp"
#include "tovel/install/install_task.hpp"

namespace tovel::install {

// `environment` gives each run what it depends on outside its arguments
// (tests hand in their own data root, hosts, Java and loaders).
core::Plugin make_plugin(std::function<InstallEnvironment()> environment = process_install_environment);

}  // namespace tovel::install
