#pragma once
// The launcher's plugins in their fixed registration order.

#include <vector>

#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::app {

// All twenty-four plugins, outside components and own plugins alike, in the
// order the shell initialises them; the launcher's own take what they use of
// the process from `context`.
std::vector<core::Plugin> registration_table(const folder::Context& context);

}  // namespace tovel::app
