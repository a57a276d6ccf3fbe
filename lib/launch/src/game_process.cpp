/*
 * Starts the game from its script, reads its progress from its output, and can run a user command
 * after the launch. start_game returns the pid at once; output callbacks then turn known log lines
 * into stages on the LaunchEvent, and a detached thread waits for the end and records the exit
 * there.
 */
#include "tovel/launch/game_process.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/launch/start_script.hpp"

namespace tovel::launch {

namespace {

std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

std::string status_text(const core::ExitStatus& s) {
  return s.exited ? fmt::format("exit code: {}", s.code) : fmt::format("signal: {}", s.signal);
}

std::string exit_reason(const core::ExitStatus& s) {
  return s.exited ? fmt::format("error code {}", s.code) : fmt::format("signal {}", s.signal);
}

}  // namespace

// One line may match several stages, which are returned in the order tested. The LWJGL test
// ignores case, so "LWJGL Version" and "LWJGL version" both match; the others need the exact
// spelling.
std::vector<LaunchStage> stage_triggers(std::string_view line) {
  std::vector<LaunchStage> out;
  if (contains(line, "Setting user:")) out.push_back(LaunchStage::LogSettingUser);
  std::string lower(line);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (contains(lower, "lwjgl version")) out.push_back(LaunchStage::LogLwjglVersion);
  if (contains(line, "OpenAL initialized")) out.push_back(LaunchStage::LogOpenALLoaded);
  if ((contains(line, "Created") && contains(line, "textures") && contains(line, "-atlas")) ||
      contains(line, "Found animation info")) {
    out.push_back(LaunchStage::LogTextureLoaded);
  }
  return out;
}

// An empty secret is returned early because it would match at every position and the loop would
// never end. Otherwise each hit becomes eight stars whatever its length, and the search resumes
// behind them: "t=abc" with secret "abc" gives "t=********".
std::string mask_secret(std::string line, std::string_view secret) {
  if (secret.empty()) return line;
  for (auto pos = line.find(secret); pos != std::string::npos; pos = line.find(secret, pos)) {
    line.replace(pos, secret.size(), "********");
    pos += 8;
  }
  return line;
}

std::expected<int, LaunchError> start_game(const GameStart& start, std::shared_ptr<LaunchEvent> event) {
  const bool windows = start.family == platform::OsFamily::Windows;
  core::ProcessSpec plan;
  if (windows) {
    plan.program = start.script;
  } else {
    // The script is created executable; it runs in bash and `exec`s Java, so
    // the pid answered is the Java process's.
    plan.program = "bash";
    plan.args = {start.script.string()};
  }
  // The token goes into the child's environment only when no argument file is used.
  if (start.argument_file) {
    start.argument_file->remove_once_read();
  } else {
    plan.set_environment.emplace_back(std::string(kAccessTokenVariable), start.access_token);
  }
  plan.capture_limit = 0;

  // The callbacks are built before there is a pid, so they share this number and it is filled in
  // after the spawn. Lines that arrive before that are logged with 0.
  auto pid_seen = std::make_shared<std::atomic<int>>(0);
  // The token is captured by value because the callback can outlive start. With apply false, as
  // for stderr, a line is logged but cannot move the stage.
  auto on_line = [event, pid_seen, secret = start.access_token](std::string_view raw, bool apply) {
    auto text = core::utf8_lossy(raw);
    auto line = std::string(trim(text));
    log::debug("launch", "[{}] {}", pid_seen->load(), mask_secret(line, secret));
    if (!apply) return;
    for (auto stage : stage_triggers(line)) {
      if (stage == LaunchStage::LogLwjglVersion) {
        log::info("launch", "Found LWJGL version, the game seems to have started successfully.");
      }
      event->set(stage);
    }
  };
  plan.on_stdout_line = [on_line](std::string_view l) { on_line(l, true); };
  plan.on_stderr_line = [on_line](std::string_view l) { on_line(l, false); };

  auto child = core::Process::spawn(std::move(plan));
  if (!child) {
    auto e = LaunchError::io(child.error());
    log::error("launch", "Failed to spawn Minecraft process: {}", e.display());
    return std::unexpected(e);
  }
  int pid = child->pid();
  pid_seen->store(pid);
  event->set(LaunchStage::WaitForLaunch);
  log::info("launch", "Spawning minecraft process");

  // The thread owns the process: it outlives the job and ends with the game's output.
  auto owned = std::make_shared<core::Process>(std::move(*child));
  std::thread([owned, event, argument_file = start.argument_file] {
    auto status = owned->wait();
    // Done before set_exited, so the file has been dealt with when waiters learn of the exit.
    if (argument_file) argument_file->remove();
    auto text = status_text(status);
    if (status.success()) {
      log::info("launch", "Minecraft exits with error code {}", text);
    } else {
      log::error("launch", "Minecraft exits with error code {}", text);
    }
    event->set_exited(GameExit{status.success(), text, exit_reason(status)});
  }).detach();
  return pid;
}

// Runs the command without waiting for it and reports no failure. A blank command does nothing.
// The text goes to the shell as one argument, so pipes, quotes and && work as typed.
void execute_after_launch(std::string_view command, platform::OsFamily family) {
  if (command.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  core::ProcessSpec plan;
  if (family == platform::OsFamily::Windows) {
    plan.program = "cmd";
    plan.args = {"/C", std::string(command)};
  } else {
    plan.program = "sh";
    plan.args = {"-c", std::string(command)};
  }
  plan.stdout_mode = core::ChildStream::discard;
  plan.stderr_mode = core::ChildStream::discard;
  auto child = core::Process::spawn(std::move(plan));
  if (!child) return;
  auto owned = std::make_shared<core::Process>(std::move(*child));
  // Something has to wait for the child or it would remain a zombie on Unix; the detached thread
  // does so without holding up the caller.
  std::thread([owned] { owned->wait(); }).detach();
}

}  // namespace tovel::launch
