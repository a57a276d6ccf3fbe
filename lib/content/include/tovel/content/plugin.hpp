#pragma once
#include "tovel/content/mod_identity.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::content {
// "content": saves, packs, screenshots, mods with their repository identity, and world maps.
core::Plugin make_plugin(const folder::Context& context = folder::process_context());
// The same commands with repository lookups sent to `sources` (tests).
core::Plugin make_plugin(RemoteSources sources, const folder::Context& context = folder::process_context());
}  // namespace tovel::content
