#pragma once
#include "tovel/core/plugin.hpp"

namespace tovel::content {
// "content": the world map now; saves, packs, screenshots and mods join this table.
core::Plugin make_plugin();
}  // namespace tovel::content
