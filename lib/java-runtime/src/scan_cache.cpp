/*
 * Keeps the last good scan result for kScanCacheLife and runs the job again afterwards; the job
 * runs outside the lock, so overlapping callers may each scan, and a failed one leaves the entry
 * as it was.
 */
#include "tovel/java_runtime/scan_cache.hpp"

#include <exception>

namespace tovel::java_runtime {

std::expected<JavaScanResult, Error> ScanCache::get(const Job& job, const std::function<Clock::time_point()>& now) {
  {
    std::lock_guard lock(mutex_);
    if (entry_ && now() - entry_->first < kScanCacheLife) return entry_->second;
  }
  JavaScanResult result;
  try {
    result = job();
  } catch (const std::exception& e) {
    return std::unexpected(Error::with(ErrorKind::Aborted, e.what()));
  } catch (...) {
    return std::unexpected(Error::with(ErrorKind::Aborted, "the scan job failed"));
  }
  auto at = now();
  std::lock_guard lock(mutex_);
  entry_.emplace(at, result);
  return result;
}

}  // namespace tovel::java_runtime
