#pragma once
// A private desktop for window tests: an X display of its own (Xvfb) and a
// D-Bus session bus of its own, so tests neither touch the developer's desktop
// nor meet each other's windows or bus names. Also a child-process driver for
// programs run on it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovel::testing {

// A program started with arguments and extra environment; its standard output
// and error are collected together.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});
  ~Process();  // kills what still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Everything printed so far.
  const std::string& output();
  // Waits until the output contains `text`; false when the time ran out or the program ended first. A window's
  // first start took over 30 s while every other test of a parallel run started beside it, so the default
  // leaves room for that (a pass takes no longer for it).
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(90));
  // The exit status once ended (waitpid form), waiting at most `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool running();
  void signal(int sig);

 private:
  void read_available(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// Runs a program to its end; its exit code and output.
struct RunResult {
  int exit_code = -1;
  std::string output;
};
RunResult run(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});

class DesktopSession {
 public:
  DesktopSession();  // throws when Xvfb or dbus-daemon cannot start
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  const std::string& bus_address() const { return bus_; }
  // DISPLAY and DBUS_SESSION_BUS_ADDRESS of this desktop.
  std::map<std::string, std::string> env() const;
  // Points this process at the desktop (for in-process GTK tests).
  void enter() const;

 private:
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> bus_daemon_;
  std::string display_;
  std::string bus_;
};

}  // namespace tovel::testing
