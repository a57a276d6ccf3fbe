/*
 * Runs jobs on detached threads that are started on demand, reused, and ended after 30 idle
 * seconds; each holds the shared State, which therefore outlives the Runtime if need be.
 */
#include "tovel/shell/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tovel::shell {

struct Runtime::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void work(std::shared_ptr<Runtime::State> s) {
  std::unique_lock lock(s->mutex);
  while (true) {
    if (s->queue.empty()) {
      ++s->idle;
      bool got = s->cv.wait_for(lock, std::chrono::seconds(30), [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      // Stopping ends a worker only when the queue is empty, so jobs already queued still run.
      if (!got || s->queue.empty()) return;
    }
    auto job = std::move(s->queue.front());
    s->queue.pop_front();
    lock.unlock();
    job();
    // Destroys the job's captures while unlocked, so a destructor among them may call spawn
    // without a deadlock.
    job = nullptr;
    lock.lock();
  }
}

}  // namespace

Runtime::Runtime() : state_(std::make_shared<State>()) {}

Runtime::~Runtime() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->cv.notify_all();
}

void Runtime::spawn(std::function<void()> job) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Needs one idle worker per queued job: with one idle and two queued, a new thread starts.
  if (state_->idle >= state_->queue.size()) {
    state_->cv.notify_one();
    return;
  }
  std::thread(work, state_).detach();
}

}  // namespace tovel::shell
