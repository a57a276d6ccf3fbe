#pragma once
// The launcher's one logging facility: levels error, warn, info and debug,
// each record under a target ("download", "account::microsoft", ...).
// Lines read "[2025-01-31][08:15:02][target][INFO] message", in UTC.
// Records made before any output is installed are kept and handed to the
// first outputs installed, so start-up lines are never lost. Control
// characters in a record are written escaped ("\n", "\x00"), so one record is
// always one line.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tovel::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::chrono::system_clock::time_point time;
};

// "[date][time][target][LEVEL] message" without a line end.
std::string format_line(const Record& record);

class Output {
 public:
  virtual ~Output() = default;
  virtual void write(const Record& record) = 0;
};

// Replaces every output; held-back records go to the new outputs first.
void set_outputs(std::vector<std::shared_ptr<Output>> outputs);
// Adds an output beside the installed ones (the web view's, once it exists).
void add_output(std::shared_ptr<Output> output);

void write(Level level, std::string_view target, std::string message);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

// The process's standard output.
class StdoutOutput : public Output {
 public:
  void write(const Record& record) override;
};

// Calls a function for every record (the web view's output, tests).
class CallbackOutput : public Output {
 public:
  explicit CallbackOutput(std::function<void(const Record&)> fn) : fn_(std::move(fn)) {}
  void write(const Record& record) override { fn_(record); }

 private:
  std::function<void(const Record&)> fn_;
};

// A file `<dir>/<name>.log` moved aside to `<name>_<YYYY-MM-DD_HH-MM-SS>.log`
// when the next line would take it past `max_bytes`; the `keep` newest moved
// files are kept. Two moves within one second take the next free second.
class RotatingFileOutput : public Output {
 public:
  RotatingFileOutput(std::filesystem::path dir, std::string name, std::size_t max_bytes, std::size_t keep);
  ~RotatingFileOutput() override;
  void write(const Record& record) override;

 private:
  void open_file();
  void rotate();

  std::mutex mutex_;
  std::filesystem::path dir_;
  std::string name_;
  std::size_t max_bytes_;
  std::size_t keep_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tovel::log
