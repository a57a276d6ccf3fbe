#pragma once
// A few threads that force finished files to the disk and move them into place.
// fsync blocks for a journal commit; running several side by side lets the
// file system commit them together while the transfer loop goes on receiving.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovel::download::detail {

class SyncPool {
 public:
  explicit SyncPool(std::size_t threads);
  // Runs every job already submitted, then joins.
  ~SyncPool();
  SyncPool(const SyncPool&) = delete;
  SyncPool& operator=(const SyncPool&) = delete;

  void submit(std::function<void()> job);
  // Returns once no job is queued or running.
  void wait_idle();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovel::download::detail
