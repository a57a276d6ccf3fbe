/*
 * Measures throughput over a sliding window of closed samples plus one open sample. tick closes
 * the open sample once a period has passed; speed reads the closed samples alone, while rate
 * counts the open one too.
 */
#include "tovel/download/speed_meter.hpp"

namespace tovel::download {

namespace {

std::uint64_t per_second(std::uint64_t bytes, SpeedMeter::Clock::duration length) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(length).count();
  // Under a millisecond nothing sensible can be said; one millisecond keeps a
  // burst at the very start from reading as zero.
  if (us < 1000) us = 1000;
  // Floating point keeps the product from overflowing 64 bits: 5,000 bytes in 2,000 us give
  // 2,500,000 per second.
  return static_cast<std::uint64_t>(static_cast<long double>(bytes) * 1'000'000.0L / us);
}

}  // namespace

SpeedMeter::SpeedMeter(Clock::time_point start, std::chrono::milliseconds period, std::size_t window)
    : period_(period), window_(window), open_since_(start) {}

bool SpeedMeter::tick(Clock::time_point now) {
  if (now - open_since_ < period_) return false;
  // Stores the time that really passed, so a late tick does not inflate the speed.
  samples_.push_back({open_bytes_, now - open_since_});
  window_bytes_ += open_bytes_;
  window_length_ += now - open_since_;
  while (samples_.size() > window_) {
    window_bytes_ -= samples_.front().bytes;
    window_length_ -= samples_.front().length;
    samples_.pop_front();
  }
  open_bytes_ = 0;
  open_since_ = now;
  return true;
}

std::uint64_t SpeedMeter::speed() const {
  if (samples_.empty()) return 0;
  return per_second(window_bytes_, window_length_);
}

std::uint64_t SpeedMeter::rate(Clock::time_point now) const {
  // A `now` before the open sample began counts as zero length, never negative.
  auto open = now > open_since_ ? now - open_since_ : Clock::duration{0};
  return per_second(window_bytes_ + open_bytes_, window_length_ + open);
}

}  // namespace tovel::download
