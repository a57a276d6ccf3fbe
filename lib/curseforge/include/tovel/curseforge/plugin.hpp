#pragma once
// The `curseforge` plugin: browsing CurseForge through the mirror-first client.

#include "tovel/core/plugin.hpp"
#include "tovel/curseforge/client.hpp"

namespace tovel::curseforge {

core::Plugin make_plugin();
// The same commands against the given settings (tests).
core::Plugin make_plugin(Settings settings);

}  // namespace tovel::curseforge
