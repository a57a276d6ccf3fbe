#pragma once
// The last answer of cmd_scan_java, kept for 30 seconds so that the interface
// can ask again without starting a Java process.

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>

#include "tovel/java_runtime/error.hpp"
#include "tovel/java_runtime/java_runtime.hpp"

namespace tovel::java_runtime {

inline constexpr std::chrono::seconds kScanCacheLife{30};

class ScanCache {
 public:
  using Clock = std::chrono::steady_clock;
  using Job = std::function<JavaScanResult()>;

  // The kept result while it is younger than the cache's life; otherwise runs
  // `job` (without holding the lock) and keeps its result. A job that throws
  // answers Aborted and leaves the cache as it was.
  std::expected<JavaScanResult, Error> get(const Job& job, const std::function<Clock::time_point()>& now = Clock::now);

 private:
  std::mutex mutex_;
  std::optional<std::pair<Clock::time_point, JavaScanResult>> entry_;
};

}  // namespace tovel::java_runtime
