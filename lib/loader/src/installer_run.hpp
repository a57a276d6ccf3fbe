#pragma once
// Running a loader installer with Java: its standard output read line by
// line, a success line looked for, and a cancellation that kills it.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/loader/install.hpp"

namespace tovel::loader {

struct InstallerRun {
  std::vector<std::string> args;  // after the Java executable
  std::string_view log_target;
  // Whether a trimmed line is the installer's success line.
  std::function<bool(std::string_view)> is_success;
  std::string success_log;  // logged at info when the success line comes
};

enum class RunOutcome { Succeeded, Failed };

// Starts Java (a start failure is Io), waits for the end of its output and
// its exit. Succeeded only with the success line and exit code 0. A stop
// request kills the installer with its process group and answers Aborted.
std::expected<RunOutcome, LoaderError> run_installer(const InstallerRun& run, const LoaderContext& ctx);

std::string_view trim(std::string_view text);

}  // namespace tovel::loader
