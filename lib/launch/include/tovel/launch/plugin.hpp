#pragma once
// The `launch` plugin: cmd_spawn_launch_task and cmd_cancel_launch_task.

#include "tovel/core/plugin.hpp"
#include "tovel/core/task.hpp"
#include "tovel/launch/launch_task.hpp"

namespace tovel::launch {

// One launch at a time; the slot holds the running job's abort handle until
// the job has ended, also after a cancel (it may still be completing files).
struct LaunchPluginState {
  core::TaskSlot slot;
};

// `environment` is built per launch; tests pass their own.
core::Plugin make_plugin(std::function<LaunchEnvironment()> environment = process_environment);
// Each launch's environment made from `context`.
core::Plugin make_plugin(const folder::Context& context);

}  // namespace tovel::launch
