#pragma once
// The `update` plugin (cmd_check_update, cmd_download_and_install_update,
// cmd_cancel_update) and the `updater` component it stands on.

#include "tovel/core/plugin.hpp"
#include "tovel/update/component.hpp"

namespace tovel::update {

// `built_in` is the update service's address used unless TOVEL_UPDATE_BASE_URL names another.
core::Plugin make_plugin(std::string built_in = built_in_base());

// Registers the self-updater's state; the interface has no commands of its own here.
core::Plugin make_updater_plugin(UpdaterConfig config, HostProgram host);

}  // namespace tovel::update
