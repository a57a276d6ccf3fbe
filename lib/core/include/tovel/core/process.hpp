#pragma once
// Child processes: a program started from an argument vector (never through a
// shell), with an environment the caller controls, no descriptor of the
// launcher except the pipes given to it, its output read on threads of its
// own, a wait that can time out or be cancelled, and a kill that reaches the
// whole process group it leads.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tovel::core {

// Where a child's standard output or error goes.
enum class ChildStream {
  capture,    // read by the launcher: line callback and kept text
  discard,    // /dev/null
  to_stdout,  // standard error only: joins the standard output pipe
};

// Called on a reader thread for every line, without its "\n" (a "\r" before
// it is dropped too). A line longer than `ProcessSpec::max_line` arrives in
// pieces. Bytes are passed as they came: they may not be UTF-8.
using LineCallback = std::function<void(std::string_view line)>;

struct ProcessSpec {
  // An absolute or relative path runs that file; a bare name is looked up in
  // the absolute entries of PATH only.
  std::filesystem::path program;
  std::vector<std::string> args;            // without the program itself
  std::filesystem::path working_directory;  // empty: the launcher's own

  // The launcher's environment, less its own variables (TOVEL_...: its
  // settings and secrets, such as the bridge token, the endpoints file and the
  // CurseForge key), which no child is given from there.
  bool inherit_environment = true;
  // Applied last: the one way a child gets a launcher variable is to be given it here.
  std::vector<std::pair<std::string, std::string>> set_environment;
  std::vector<std::string> unset_environment;

  ChildStream stdout_mode = ChildStream::capture;
  ChildStream stderr_mode = ChildStream::capture;
  LineCallback on_stdout_line;
  LineCallback on_stderr_line;
  // Text kept per stream for stdout_text()/stderr_text(); the rest still
  // reaches the callbacks.
  std::size_t capture_limit = 1 << 20;
  std::size_t max_line = 1 << 16;
};

struct ExitStatus {
  bool exited = false;  // ended by exit() rather than by a signal
  int code = -1;        // exit code when exited
  int signal = 0;       // signal number when not exited
  bool success() const { return exited && code == 0; }
  std::string describe() const;  // "exit code 1", "signal 9"
};

class Process {
 public:
  // Starts the program. Fails with the error of the start itself (missing
  // file, not executable, bad working folder).
  static std::expected<Process, std::error_code> spawn(ProcessSpec plan);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  // A child still running is killed with its group and reaped.
  ~Process();

  int pid() const;

  // Waits for the child's end and for its output streams to close. nullopt
  // when `limit` passed or `stop` was requested first; the child still runs.
  // Output a descendant still holds open a second after the child's end is
  // not waited for: its readers stop there.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit, std::stop_token stop = {});
  ExitStatus wait();
  // The status if the child already ended; never blocks.
  std::optional<ExitStatus> try_wait();

  // SIGKILL / SIGTERM to the child's whole process group while it is not reaped.
  void kill();
  void terminate();

  // The kept text of each captured stream; complete once a wait returned a status.
  std::string stdout_text() const;
  std::string stderr_text() const;
  bool output_truncated() const;

 private:
  struct State;
  explicit Process(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct ProcessResult {
  std::optional<ExitStatus> status;  // empty when timed out or cancelled (the child was killed)
  bool timed_out = false;
  bool cancelled = false;
  std::string out;
  std::string err;
};

// Runs a program to its end or until `limit`, when it is killed with its group.
std::expected<ProcessResult, std::error_code> run_process(ProcessSpec plan, std::chrono::milliseconds limit,
                                                          std::stop_token stop = {});

// Whether an environment entry ("NAME=value" or a bare name) is one of the
// launcher's own variables, which children do not inherit.
bool is_launcher_variable(std::string_view entry);
// The names of the launcher's own variables in this process's environment,
// for a child that a library starts rather than Process (a desktop handler).
std::vector<std::string> launcher_variables();

// Whether the process `pid` has certainly ended. This process, one still
// running and one that may not be signalled (another user's) all count as alive.
bool process_gone(int pid);

// The first executable `name` in the absolute entries of `path_value`
// (relative entries are skipped: a program in the current folder is never picked).
std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view path_value);

}  // namespace tovel::core
