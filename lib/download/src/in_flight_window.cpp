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

}  // namespace tovel::download::detail
