#pragma once
// The `install` plugin: cmd_spawn_install_task, cmd_cancel_install_task and the
// five version lists of the loader library (cmd_get_*_version_list).

#include <functional>

#include "tovel/core/plugin.hpp"
#include "tovel/install/install_task.hpp"
#include "tovel/loader/version_lists.hpp"

namespace tovel::install {

// `environment` gives each run what it depends on outside its arguments
// (tests hand in their own data root, hosts, Java and loaders). The game
// version list is the manifest of the environment's vendor hosts unless
// `lists` names its own source.
core::Plugin make_plugin(std::function<InstallEnvironment()> environment = process_install_environment,
                         loader::VersionListEnv lists = {});
// Each run's environment and the loader lists' hosts made from `context`.
core::Plugin make_plugin(const folder::Context& context);

}  // namespace tovel::install
