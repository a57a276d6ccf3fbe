#pragma once
// How many transfers a batch keeps in flight, found while it runs. The number
// that pays depends on the round trip: from a mirror next door a few keep the
// pipe full and every further one only adds connections to set up and files
// open at once; a server 20 ms away wants dozens side by side. So a batch
// starts with a few and doubles them, up to the player's `max_connections`,
// for as long as the transfer loop spends most of its time waiting on the
// network with every transfer of the window started.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tovel::download::detail {

class InFlightWindow {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Transfers in flight at the start, when the player allows as many.
  static constexpr std::size_t kFirst = 8;
  // How long a stretch the loop looks back over before it decides.
  static constexpr std::chrono::milliseconds kStretch{25};

  explicit InFlightWindow(std::size_t most);

  std::size_t size() const { return size_; }
  std::size_t most() const { return most_; }

  // A stretch of the batch ended: `span` long, of which the loop spent
  // `waiting` with every transfer of the window under way and nothing of its
  // own to do. Where waiting dominates, the window doubles.
  void observe(Duration span, Duration waiting);

 private:
  std::size_t most_;
  std::size_t size_;
};

// Attempts whose body arrived and whose file is still being written, checked
// or synced, beyond which the loop starts nothing new. Many side by side keep
// the syncs fed (one flush of the disk serves every sync waiting on it): held
// to 128, the loop stood still while the syncs caught up, and an install from
// loopback took a quarter longer. Each holds its file open, as each transfer
// in flight holds a socket and a file, so it is what the descriptor limit
// (0: none) leaves beside `transfers` and a share for the rest of the process,
// between 128 and 512.
std::size_t most_finishing(std::size_t transfers, std::uint64_t descriptor_limit);

}  // namespace tovel::download::detail
