#pragma once
// The one way a test waits for what another thread or process does: the
// predicate is checked until it holds or the deadline passes. It answers
// whether it held, so a test fails instead of hanging. The pause between
// checks starts at a millisecond and grows to 25, so a quick event is seen at
// once and a predicate that costs something (a request, a child process) is
// not run hundreds of times a second.

#include <algorithm>
#include <chrono>
#include <thread>

namespace tovel::testing {

inline constexpr std::chrono::seconds kWaitDeadline{20};

template <class Predicate>
bool wait_until(Predicate&& holds, std::chrono::steady_clock::duration deadline = kWaitDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::chrono::milliseconds pause{1};
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return holds();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace tovel::testing
