#pragma once
// The game's process: started through its start script, its output followed
// on a watcher thread that raises the launch stage, its end logged.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/launch/argument_file.hpp"
#include "tovel/launch/error.hpp"
#include "tovel/launch/event.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::launch {

// The stages one (trimmed) output line sets, in the order they are applied.
std::vector<LaunchStage> stage_triggers(std::string_view line);

// `line` with every occurrence of `secret` replaced by asterisks.
std::string mask_secret(std::string line, std::string_view secret);

struct GameStart {
  std::filesystem::path script;
  platform::OsFamily family = platform::OsFamily::Linux;
  std::string access_token;  // masked in the game's output
  // Where Java reads its arguments from; without it the script reads the
  // token from the environment the game is started with.
  std::shared_ptr<ArgumentFile> argument_file;
};

// Runs the script, sets WaitForLaunch and starts the watcher thread, which
// owns the process from then on (decoding its output lossily to the end,
// setting the stages, logging and recording the exit; the argument file goes
// with the game at the latest). Answers the pid.
std::expected<int, LaunchError> start_game(const GameStart& start, std::shared_ptr<LaunchEvent> event);

// Runs the player's after-launch command through the system shell without
// waiting; a thread of its own reaps it. A failure to start is ignored.
void execute_after_launch(std::string_view command, platform::OsFamily family);

}  // namespace tovel::launch
