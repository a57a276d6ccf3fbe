#pragma once
// The `launch` plugin: cmd_spawn_launch_task and cmd_cancel_launch_task.

#include <atomic>
#include <cstdint>

#include "tovel/core/plugin.hpp"
#include "tovel/core/task.hpp"
#include "tovel/launch/launch_task.hpp"

namespace tovel::launch {

// One launch at a time; the slot holds the running job's abort handle.
struct LaunchPluginState {
  core::TaskSlot slot;
  std::atomic<std::uint64_t> next_task{1};
};

// `environment` is built per launch; tests pass their own.
core::Plugin make_plugin(std::function<LaunchEnvironment()> environment = process_environment);

}  // namespace tovel::launch
