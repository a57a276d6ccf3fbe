#pragma once
// The "account" plugin: the command table of every account kind.

#include "tovel/core/plugin.hpp"
#include "tovel/core/task.hpp"

namespace tovel::account {

// The plugin's state: the abort handle of the one Microsoft sign-in that may run.
struct LoginTaskSlot {
  core::TaskSlot task;
};

core::Plugin make_plugin();

}  // namespace tovel::account
