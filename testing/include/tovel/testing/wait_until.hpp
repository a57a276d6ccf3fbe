#pragma once
// The one way a test waits for what another thread or process does: the
// predicate is checked every few milliseconds until it holds or the deadline
// passes. It answers whether it held, so a test fails instead of hanging, and
// returns as soon as it holds, so a test never sleeps longer than it must.

#include <chrono>
#include <thread>

namespace tovel::testing {

inline constexpr std::chrono::seconds kWaitDeadline{20};

template <class Predicate>
bool wait_until(Predicate&& holds, std::chrono::steady_clock::duration deadline = kWaitDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return holds();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tovel::testing
