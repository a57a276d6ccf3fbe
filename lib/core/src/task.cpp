#include "tovel/core/task.hpp"

namespace tovel::core {

bool sleep_for(std::chrono::milliseconds d, std::stop_token st) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  return !cv.wait_for(lock, st, d, [] { return false; }) && !st.stop_requested();
}

}  // namespace tovel::core
