#pragma once
// The `beat` plugin: the beat-tracking library's download and cmd_parse_audio_file.

#include "tovel/core/plugin.hpp"

namespace tovel::beat {

core::Plugin make_plugin();

}  // namespace tovel::beat
