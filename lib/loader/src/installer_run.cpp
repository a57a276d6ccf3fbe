/*
 * Runs Java with the given arguments, passes its output lines through callbacks while waiting, and
 * turns the success line and the exit status into one outcome.
 */
#include "installer_run.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include "tovel/core/log.hpp"
#include "tovel/core/process.hpp"

namespace tovel::loader {

std::string_view trim(std::string_view text) {
  // The result points into the caller's text, so it is valid no longer than that text.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::expected<RunOutcome, LoaderError> run_installer(const InstallerRun& run, const LoaderContext& ctx) {
  // The callbacks and the waiting function both use these fields, hence the atomics and the shared
  // ownership. run and ctx are captured by reference and must outlive the callbacks.
  struct Shared {
    std::atomic<bool> succeeded{false};
    std::atomic<int> pid{0};
  };
  auto shared = std::make_shared<Shared>();
  core::ProcessSpec plan;
  plan.program = ctx.java;
  plan.args = run.args;
  plan.stdout_mode = core::ChildStream::capture;
  plan.capture_limit = 0;  // every line goes through the callback; nothing needs keeping
  plan.on_stdout_line = [&run, &ctx, shared](std::string_view raw) {
    auto line = trim(raw);
    if (run.is_success(line)) {
      shared->succeeded = true;
      log::info(run.log_target, "{}", run.success_log);
      return;
    }
    log::debug(run.log_target, "[{}] {}", shared->pid.load(), line);
    // A blank line never replaces the line shown.
    if (!line.empty() && ctx.progress.on_installer_line) ctx.progress.on_installer_line(line);
  };
  // Installers print their stack traces here; they belong in the log, not on the launcher's terminal.
  plan.stderr_mode = core::ChildStream::capture;
  plan.on_stderr_line = [&run, shared](std::string_view line) {
    log::debug(run.log_target, "[{}] {}", shared->pid.load(), trim(line));
  };

  auto process = core::Process::spawn(std::move(plan));
  if (!process) return std::unexpected(LoaderError::io(process.error()));
  // A line handled before this store is logged with pid 0.
  shared->pid = process->pid();
  std::optional<core::ExitStatus> status;
  // The hour is no limit for the installer: when it passes without an exit or a stop, the loop
  // waits again.
  while (!status) {
    status = process->wait_for(std::chrono::hours(1), ctx.stop);
    if (!status && ctx.stop.stop_requested()) {
      process->kill();
      // Waits for the killed process to end before returning, since install_forge goes on to
      // remove the jars it was using.
      process->wait();
      return std::unexpected(LoaderError::of(LoaderError::Kind::Aborted, "task was cancelled"));
    }
  }
  // A success line followed by exit code 1 is Failed, and so is exit code 0 without the line.
  return shared->succeeded && status->success() ? RunOutcome::Succeeded : RunOutcome::Failed;
}

}  // namespace tovel::loader
