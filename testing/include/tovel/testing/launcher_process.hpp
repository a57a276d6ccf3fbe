#pragma once
// Runs the launcher binary as the browser bridge in a fresh data root and
// talks to it the way outside end-to-end tests do.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tovel/testing/temp_root.hpp"

namespace tovel::testing {

struct IpcAnswer {
  int status = 0;
  std::string body;  // {"ok": ...} or {"err": ...}
};

// How often `needle` stands in `text` (log lines that must appear exactly once).
int count_occurrences(const std::string& text, const std::string& needle);

class LauncherProcess {
 public:
  // Starts `binary --bridge` with HOME and TMPDIR inside `root`, plus `env`.
  LauncherProcess(const std::filesystem::path& binary, const TempDataRoot& root,
                  std::map<std::string, std::string> env = {});
  ~LauncherProcess();

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }

  // POST /ipc with the token; `args_json` is the JSON object of arguments.
  IpcAnswer invoke(const std::string& cmd, const std::string& args_json = "{}") const;

  // Sends SIGTERM and waits; returns the exit status.
  int terminate();
  // Sends SIGKILL and waits: the run ends without any of its exit steps.
  void kill();

  // Everything the process printed on standard output so far.
  std::string output();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::string token_;
  int port_ = 0;
};

}  // namespace tovel::testing
