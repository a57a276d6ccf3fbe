#include "in_flight_window.hpp"

#include <algorithm>

namespace tovel::download::detail {

InFlightWindow::InFlightWindow(std::size_t most)
    : most_(std::max<std::size_t>(most, 1)), size_(std::min(most_, kFirst)) {}

void InFlightWindow::observe(Duration span, Duration waiting) {
  if (span <= Duration::zero()) return;
  // More than half the stretch idle: the answers, not the loop or the disk,
  // set the pace, and more of them on their way at once raise it.
  if (2 * waiting > span) size_ = std::min(most_, 2 * size_);
}

std::size_t most_finishing(std::size_t transfers, std::uint64_t descriptor_limit) {
  constexpr std::uint64_t kLeast = 128;
  constexpr std::uint64_t kMost = 512;
  // The launcher's own files, its window's and its libraries'.
  constexpr std::uint64_t kRestOfProcess = 256;
  if (descriptor_limit == 0) return kMost;
  const std::uint64_t taken = 2 * static_cast<std::uint64_t>(transfers) + kRestOfProcess;
  if (descriptor_limit <= taken) return kLeast;
  return static_cast<std::size_t>(std::clamp(descriptor_limit - taken, kLeast, kMost));
}

}  // namespace tovel::download::detail
