#pragma once
// The `multiplayer` plugin: the rooms library's download and check, and the
// room commands over the plugin's session; its shut-down runs at exit.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::multiplayer {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::multiplayer
