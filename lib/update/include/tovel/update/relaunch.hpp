#pragma once
// After an update is in place the launcher ends the way the player ends it,
// so every exit step runs and the single-instance name is given up, and only
// then starts the new build in its place.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovel::update {

class Relaunch {
 public:
  // How this process asks itself to exit (set by the program's entry).
  void on_request(std::function<void()> request_exit);
  // Remembers the program to start once the process has run its exit steps, and asks for the exit.
  void request(std::filesystem::path program);
  std::optional<std::filesystem::path> pending() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> request_exit_;
  std::optional<std::filesystem::path> program_;
};

// Replaces this process by `program` with `args` (the first is its name), with
// no signal blocked; returns only when that failed, with the reason.
std::string exec_program(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace tovel::update
