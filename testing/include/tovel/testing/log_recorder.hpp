#pragma once
// Keeps the log lines written while it lives, as "<LEVEL> <message>" (or
// "[<target>] <message>", or "<LEVEL> <target> <message>"), optionally only
// those of one target and the targets beneath it ("install" takes
// "install::language" too). It is the process's only log output meanwhile; the
// logger is silent again afterwards. The lines live as long as the recorder
// or the output, whichever is longer, so a test that stops half-way never
// leaves the logger writing into something gone.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tovel/core/log.hpp"

namespace tovel::testing {

class LogRecorder {
 public:
  enum class Form { LevelAndMessage, TargetAndMessage, LevelTargetAndMessage };

  explicit LogRecorder(std::optional<std::string> target = std::nullopt, Form form = Form::LevelAndMessage)
      : state_(std::make_shared<State>()) {
    log::set_outputs({std::make_shared<log::CallbackOutput>([state = state_, target, form](const log::Record& r) {
      if (target && r.target != *target && !r.target.starts_with(*target + "::")) return;
      std::string line;
      switch (form) {
        case Form::LevelAndMessage:
          line = std::string(log::level_name(r.level)) + " " + r.message;
          break;
        case Form::TargetAndMessage:
          line = "[" + r.target + "] " + r.message;
          break;
        case Form::LevelTargetAndMessage:
          line = std::string(log::level_name(r.level)) + " " + r.target + " " + r.message;
          break;
      }
      std::lock_guard lock(state->mutex);
      state->lines.push_back(std::move(line));
    })});
  }
  ~LogRecorder() { log::set_outputs({}); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
  }

 private:
  // Shared with the output, which a logging thread may still hold for a moment.
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovel::testing
