#pragma once
// The launch job: files completed, version resolved, Java chosen, command line
// and start script written, the game spawned and followed until its window is
// up, the launch recorded.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "tovel/config/config.hpp"
#include "tovel/folder/context.hpp"
#include "tovel/instance/instance.hpp"
#include "tovel/java_runtime/resolve.hpp"
#include "tovel/launch/completion.hpp"
#include "tovel/launch/error.hpp"
#include "tovel/launch/event.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::launch {

// Everything the job takes from the process; tests build their own.
struct LaunchEnvironment {
  std::filesystem::path data_root;
  std::filesystem::path instances;
  std::filesystem::path authlib_injector_jar;
  std::filesystem::path temp;  // the per-run temporary folder, private to the player
  platform::OsFamily family = platform::OsFamily::Linux;
  GameFileSource files;
  std::string authlib_injector_base;
  std::function<std::expected<java_runtime::ResolvedJava, java_runtime::Error>(const java_runtime::JavaRequirement&)>
      resolve_java;
  std::function<std::uint64_t()> available_memory;
  std::chrono::milliseconds window_wait{20000};
};

// A context's data folder and endpoints, with this build's Java resolver and installation.
LaunchEnvironment launch_environment(const folder::Context& context);
// The same for this process's context.
LaunchEnvironment process_environment();

std::expected<int, LaunchError> launch_task(const config::Config& config, const instance::Instance& instance,
                                            std::shared_ptr<LaunchEvent> event, const LaunchEnvironment& env,
                                            std::stop_token stop);

}  // namespace tovel::launch
