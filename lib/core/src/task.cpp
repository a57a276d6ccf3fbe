/*
 * Keeps at most one task running per slot and offers a sleep that a stop token can cut short.
 * try_begin hands out a copy of the current task, cancel asks it to stop but leaves the slot
 * taken, and end with that same task frees it. One mutex guards the slot's state.
 */
#include "tovel/core/task.hpp"

#include <fmt/format.h>

namespace tovel::core {

std::string cancelled_task_text(std::uint64_t task_id) { return fmt::format("task {} was cancelled", task_id); }

std::optional<TaskSlot::Task> TaskSlot::try_begin() {
  std::lock_guard lock(mutex_);
  if (current_) return std::nullopt;
  current_ = Task{std::stop_source{}, next_id_++};
  return *current_;
}

void TaskSlot::end(const Task& task) {
  std::lock_guard lock(mutex_);
  // Stop sources are equal when they share one stop state, so a late end() from an earlier task
  // leaves a newer one in place.
  if (current_ && current_->stop == task.stop) current_.reset();
}

bool TaskSlot::cancel(const std::function<void()>& before_stop) {
  std::lock_guard lock(mutex_);
  if (!current_ || current_->stop.stop_requested()) return false;
  // Runs with the mutex held, so the callback must not call back into this slot: it would
  // deadlock.
  if (before_stop) before_stop();
  return current_->stop.request_stop();
}

bool TaskSlot::busy() const {
  std::lock_guard lock(mutex_);
  return current_.has_value();
}

bool sleep_for(std::chrono::milliseconds d, std::stop_token st) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate never holds, so the wait ends at the deadline or on a stop, and the token alone
  // decides the answer.
  return !cv.wait_for(lock, st, d, [] { return false; }) && !st.stop_requested();
}

}  // namespace tovel::core
