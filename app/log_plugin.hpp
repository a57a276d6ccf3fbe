#pragma once
// The logging component: standard output, the web view (event "log://log")
// and logs/tovel-launcher.log, rotated at 50000 bytes keeping ten old files.

#include "tovel/core/plugin.hpp"

namespace tovel::app {

core::Plugin make_log_plugin();

}  // namespace tovel::app
