#pragma once
// The launcher's plugins in their fixed registration order.

#include <vector>

#include "tovel/core/plugin.hpp"

namespace tovel::app {

// All twenty-four plugins, outside components and own plugins alike, in the
// order the shell initialises them.
std::vector<core::Plugin> registration_table();

}  // namespace tovel::app
