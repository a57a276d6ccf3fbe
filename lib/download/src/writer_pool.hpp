#pragma once
// Threads that force proven files to the disk and put them in place: fsync
// blocks until the disk has the data (and, on a journalling file system, for a
// journal commit that several threads side by side share), which the transfer
// loop must never wait for.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovel::download::detail {

// Threads start as jobs find none waiting, up to the most given: a batch whose
// syncs come back fast keeps a few, and starting one costs a clone, a stack and
// in time a malloc arena of its own.
class WriterPool {
 public:
  explicit WriterPool(std::size_t most_threads);
  // Runs every job already submitted, then joins.
  ~WriterPool();
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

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
  std::size_t waiting_ = 0;  // threads asleep for want of a job
  std::size_t most_threads_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tovel::download::detail
