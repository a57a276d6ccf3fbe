#pragma once
// The "account" plugin: the command table of every account kind.

#include "tovel/account/microsoft_login.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::account {

// Its state is one LoginTaskSlot, placed empty by the set-up step.
core::Plugin make_plugin(const folder::Context& context = folder::process_context());

}  // namespace tovel::account
