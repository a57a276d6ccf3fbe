/*
 * Fills a buffer of the given size with bytes that depend only on the seed and the host's byte
 * order.
 */
#include "tovel/testing/random_bytes.hpp"

#include <cstring>

namespace tovel::testing {

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < size; i += 8) {
    // splitmix64: every seed gives a full-period, well-mixed stream.
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The last block is cut short: with size 10 the second copy takes 2 bytes.
    std::memcpy(out.data() + i, &z, std::min<std::size_t>(8, size - i));
  }
  return out;
}

}  // namespace tovel::testing
