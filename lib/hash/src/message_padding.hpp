#pragma once
// The padding SHA-1 and SHA-2 end every message with: 0x80, zeros, then the
// message's length in bits, big-endian, in the last `length_bytes` (8 or 16)
// of the final block.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovel::hash::detail {

// Pads the `size` bytes at `tail` (fewer than one block) of a message of
// `total` bytes; returns the padded size, one or two blocks. `tail` has room
// for two blocks.
inline std::size_t pad_message(unsigned char* tail, std::size_t size, std::uint64_t total, std::size_t block,
                               std::size_t length_bytes) {
  const std::size_t padded = size + 1 + length_bytes <= block ? block : 2 * block;
  tail[size] = 0x80;
  std::memset(tail + size + 1, 0, padded - size - 1);
  const std::uint64_t low = total << 3, high = total >> 61;
  for (std::size_t byte = 0; byte < 8; ++byte) {
    tail[padded - 1 - byte] = static_cast<unsigned char>(low >> (8 * byte));
    if (length_bytes > 8) tail[padded - 9 - byte] = static_cast<unsigned char>(high >> (8 * byte));
  }
  return padded;
}

}  // namespace tovel::hash::detail
