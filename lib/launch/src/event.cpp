/*
 * Shares one launch's stage, download progress and exit between threads, all guarded by mutex_.
 * Setters store the new state under the lock, release it, and then wake waiters; stage changes
 * also call the listener.
 */
#include "tovel/launch/event.hpp"

#include "tovel/launch/launch_progress_fields.hpp"

namespace tovel::launch {

std::string_view stage_name(LaunchStage stage) { return core::enum_name(stage); }

TOVEL_RECORD_VARIANT_WRITER(LaunchProgress)

void LaunchEvent::set(LaunchStage stage) {
  {
    std::lock_guard lock(mutex_);
    stage_ = stage;
    // Progress belongs to the stage it was set with, so a stage set without any clears the old
    // one.
    progress_.reset();
  }
  changed();
}

void LaunchEvent::set(LaunchStage stage, download::DownloadState progress) {
  {
    std::lock_guard lock(mutex_);
    stage_ = stage;
    progress_ = std::move(progress);
  }
  changed();
}

void LaunchEvent::on_change(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

// Must be called without mutex_ held, since it locks it. The listener is copied and run outside
// the lock so that it can call back into this object; a replaced listener may thus still run once.
void LaunchEvent::changed() {
  changed_.notify_all();
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

LaunchStage LaunchEvent::stage() const {
  std::lock_guard lock(mutex_);
  return stage_;
}

// Wakes waiters but does not call the listener, which hears of stages only.
void LaunchEvent::set_exited(GameExit exit) {
  {
    std::lock_guard lock(mutex_);
    exit_ = std::move(exit);
  }
  changed_.notify_all();
}

std::optional<GameExit> LaunchEvent::exited() const {
  std::lock_guard lock(mutex_);
  return exit_;
}

core::OJson LaunchEvent::snapshot() const {
  std::lock_guard lock(mutex_);
  return core::OJson(LaunchProgress{stage_, progress_});
}

// Also ends on exit, timeout or a stop request, so the caller must check the returned stage. The
// comparison relies on the order of the enum.
LaunchStage LaunchEvent::wait_for_window(std::chrono::milliseconds limit, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, stop, limit, [&] { return stage_ >= LaunchStage::LogLwjglVersion || exit_.has_value(); });
  return stage_;
}

}  // namespace tovel::launch
