#pragma once
// The `multiplayer` plugin: the rooms library's download and check, and the
// room commands over the plugin's session; its shut-down runs at exit.

#include "tovel/core/plugin.hpp"

namespace tovel::multiplayer {

core::Plugin make_plugin();

}  // namespace tovel::multiplayer
