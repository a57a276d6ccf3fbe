#pragma once
// Long work: a task is cancelled through its std::stop_source (the abort
// handle a plugin keeps); a reporter thread sends a snapshot of the task's
// progress every period until it is stopped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace tovel::core {

// Holds the abort handle of the one task a plugin allows at a time.
class TaskSlot {
 public:
  // Takes the slot for a new task; fails when a task holds it.
  std::optional<std::stop_source> try_begin() {
    std::lock_guard lock(mutex_);
    if (current_) return std::nullopt;
    current_.emplace();
    return *current_;
  }
  // Frees the slot if it still holds this task.
  void end(const std::stop_source& task) {
    std::lock_guard lock(mutex_);
    if (current_ && *current_ == task) current_.reset();
  }
  // Requests cancellation of the running task; false when none runs.
  bool cancel() {
    std::lock_guard lock(mutex_);
    if (!current_) return false;
    current_->request_stop();
    current_.reset();
    return true;
  }
  bool busy() const {
    std::lock_guard lock(mutex_);
    return current_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::stop_source> current_;
};

// Abort handles of tasks keyed by an identifier the page chose. A task's end
// removes only its own entry, so a repeated identifier cannot orphan another task.
class TaskRegistry {
 public:
  std::stop_source begin(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::stop_source source;
    tasks_.insert_or_assign(id, source);
    return source;
  }
  void end(const std::string& id, const std::stop_source& task) {
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(id);
    if (it != tasks_.end() && it->second == task) tasks_.erase(it);
  }
  bool cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return false;
    it->second.request_stop();
    tasks_.erase(it);
    return true;
  }
  bool contains(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return tasks_.contains(id);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::stop_source> tasks_;
};

// Calls `tick` at once and then every `period` on a thread of its own until
// stop() or destruction. The first tick runs even when the work is over before
// the thread got to run, so short work still reports once.
class Reporter {
 public:
  Reporter(std::chrono::milliseconds period, std::function<void()> tick)
      : thread_([this, period, tick = std::move(tick)](std::stop_token st) {
          std::unique_lock lock(mutex_);
          do {
            lock.unlock();
            tick();
            lock.lock();
            cv_.wait_for(lock, st, period, [] { return false; });
          } while (!st.stop_requested());
        }) {}
  ~Reporter() { stop(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // Stops and joins the thread; returns once no tick runs any more.
  void stop() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::jthread thread_;
};

// Waits up to `d`, returning early (false) when `st` asks to stop.
bool sleep_for(std::chrono::milliseconds d, std::stop_token st);

}  // namespace tovel::core
