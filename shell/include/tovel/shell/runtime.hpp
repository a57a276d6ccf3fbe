#pragma once
// Worker threads for command bodies and long tasks. A command may block for
// as long as its task runs, so an idle worker is reused when there is one and
// a new one is started otherwise; workers idle for a while end.

#include <functional>
#include <memory>

namespace tovel::shell {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> job);

  struct State;

 private:
  // Shared with the workers, which may outlive the runtime while they finish a job.
  std::shared_ptr<State> state_;
};

}  // namespace tovel::shell
