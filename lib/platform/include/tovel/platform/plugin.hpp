#pragma once
#include "tovel/core/plugin.hpp"

namespace tovel::platform {
// "platform": cmd_get_platform_info.
core::Plugin make_plugin();
}  // namespace tovel::platform
