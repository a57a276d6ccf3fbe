#pragma once
// Long work: a task is cancelled through its std::stop_source (the abort
// handle a plugin keeps); a reporter thread sends a snapshot of the task's
// progress every period until it is stopped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace tovel::core {

// The answer text of a task that was cancelled: "task <id> was cancelled".
std::string cancelled_task_text(std::uint64_t task_id);

// Holds the abort handle of the one task a plugin allows at a time (install,
// launch, sign-in, update). A cancel only asks the task to stop: the slot stays
// taken until the task itself has ended, so a new task never starts while a
// cancelled one still writes the same files or stores the same account.
class TaskSlot {
 public:
  struct Task {
    std::stop_source stop;
    std::uint64_t id = 0;  // in the "was cancelled" text
  };

  // Takes the slot for a new task; fails while a task holds it, also a cancelled one still ending.
  std::optional<Task> try_begin();
  // Frees the slot if it still holds this task.
  void end(const Task& task);
  // Runs `before_stop` and asks the running task to stop; false when none runs
  // or it was already asked (so a cancel is announced once, before the task's end).
  bool cancel(const std::function<void()>& before_stop = {});
  // Whether a task holds the slot.
  bool busy() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Task> current_;
  std::uint64_t next_id_ = 1;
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
