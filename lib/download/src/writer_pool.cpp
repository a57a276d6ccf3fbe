/*
 * Runs jobs on threads started on demand up to a limit. submit queues a job, then wakes or starts
 * a thread if needed; work takes jobs in order and runs them unlocked. Destruction drains the
 * queue before joining.
 */
#include "writer_pool.hpp"

#include <algorithm>

namespace tovel::download::detail {

// At least one thread is allowed, or no job would ever run.
WriterPool::WriterPool(std::size_t most_threads) : most_threads_(std::max<std::size_t>(most_threads, 1)) {
  threads_.reserve(most_threads_);
}

WriterPool::~WriterPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WriterPool::submit(std::function<void()> job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Jobs already queued have a waiting thread each on its way; this one
    // needs another, or a new thread.
    if (waiting_ >= jobs_.size()) {
      wake = true;
    } else if (threads_.size() < most_threads_) {
      // One waiting thread and two queued jobs (1 < 2) lead here.
      threads_.emplace_back([this] { work(); });
    } else {
      // With none waiting, a busy thread finds the job when it next checks the queue.
      wake = waiting_ > 0;
    }
  }
  if (wake) wake_.notify_one();
}

void WriterPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void WriterPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!stopping_ && jobs_.empty()) {
      ++waiting_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --waiting_;
    }
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Raised before unlocking, so wait_idle cannot miss a job already taken.
    ++running_;
    lock.unlock();
    job();
    lock.lock();
    --running_;
    if (jobs_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace tovel::download::detail
