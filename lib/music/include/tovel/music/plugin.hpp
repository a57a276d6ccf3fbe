#pragma once
// The `music` plugin: cmd_list_music_files over the data folder's music folder.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::music {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::music
