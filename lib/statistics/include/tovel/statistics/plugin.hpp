#pragma once
// The `statistics` plugin: cmd_get_statistics and cmd_get_statistics_by_profile.

#include "tovel/core/plugin.hpp"

namespace tovel::statistics {

core::Plugin make_plugin();

}  // namespace tovel::statistics
