#pragma once
// The `modrinth` plugin: browsing Modrinth through the mod mirror.

#include "tovel/core/plugin.hpp"
#include "tovel/modrinth/client.hpp"

namespace tovel::modrinth {

core::Plugin make_plugin();
// The same commands against the given settings (tests).
core::Plugin make_plugin(Settings settings);

}  // namespace tovel::modrinth
