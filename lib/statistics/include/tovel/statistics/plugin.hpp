#pragma once
// The `statistics` plugin: cmd_get_statistics and cmd_get_statistics_by_profile.

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::statistics {

core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::statistics
