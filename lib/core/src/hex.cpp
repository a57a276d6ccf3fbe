/*
 * Turns a block of bytes into lower-case hex, two digits per byte with the high half first, so
 * 0x2F becomes "2f" and size 0 gives an empty string.
 */
#include "tovel/core/hex.hpp"

namespace tovel::core {

std::string hex_encode(const void* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Reading as unsigned char keeps the shifted value within 0 to 15; a negative char would index
  // outside the digits.
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0xF];
  }
  return out;
}

}  // namespace tovel::core
