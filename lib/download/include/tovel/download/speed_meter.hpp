#pragma once
// Received bytes per second over a sliding window of samples.
//
// Transfers add what they receive; every `period` the open sample is closed
// into a window of at most `window` samples. The published speed is the
// window's byte sum divided by the time it covers. The rate used for the speed
// cap also counts the open sample, so a cap holds from the first moments of a
// job rather than only after the first sample closes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace tovel::download {

class SpeedMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPeriod{2000};
  static constexpr std::size_t kWindow = 20;

  explicit SpeedMeter(Clock::time_point start, std::chrono::milliseconds period = kPeriod,
                      std::size_t window = kWindow);

  // Bytes received, whether or not their attempt succeeds later.
  void add(std::uint64_t bytes) { open_bytes_ += bytes; }

  // Closes the open sample once a period has passed; true when it did.
  bool tick(Clock::time_point now);
  // When the open sample is due to close.
  Clock::time_point next_tick() const { return open_since_ + period_; }

  // Bytes per second over the closed samples.
  std::uint64_t speed() const;
  // Bytes per second over the closed samples and the open one, up to `now`.
  std::uint64_t rate(Clock::time_point now) const;

 private:
  struct Sample {
    std::uint64_t bytes;
    Clock::duration length;
  };
  std::chrono::milliseconds period_;
  std::size_t window_;
  std::deque<Sample> samples_;
  std::uint64_t window_bytes_ = 0;
  Clock::duration window_length_{0};
  Clock::time_point open_since_;
  std::uint64_t open_bytes_ = 0;
};

}  // namespace tovel::download
