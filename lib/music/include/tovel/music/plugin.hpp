#pragma once
// The `music` plugin: cmd_list_music_files over the data folder's music folder.

#include "tovel/core/plugin.hpp"

namespace tovel::music {

core::Plugin make_plugin();

}  // namespace tovel::music
