#pragma once
// The `beat` plugin: the beat-tracking library's download and cmd_parse_audio_file.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::beat {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::beat
