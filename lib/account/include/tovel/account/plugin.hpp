#pragma once
// The "account" plugin: the command table of every account kind.

#include "tovel/account/microsoft_login.hpp"
#include "tovel/core/plugin.hpp"

namespace tovel::account {

// Its state is one LoginTaskSlot, placed empty by the set-up step.
core::Plugin make_plugin();

}  // namespace tovel::account
