#pragma once
// Reading the packed index arrays of chunk sections.
//
// Until 1.16 the game packed block-state indices tightly, an entry running on
// into the next word (the array then holds exactly 64 * bits words); since then
// every word holds floor(64 / bits) entries and the spare high bits stay unused.
// Where bits divides 64 both packings are the same.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

namespace tovel::worldmap {

struct PackedLayout {
  std::uint32_t bits = 0;  // 0: every entry is index 0
  bool spanning = false;
};

// 4096 block-state entries stored in `words` words.
inline PackedLayout block_layout(std::size_t words) {
  if (words == 0) return {};
  auto bits = static_cast<std::uint32_t>(words / 64);
  return {bits, words % 64 == 0};
}

// 64 biome entries: the width follows from the palette (the game's own rule),
// since the data length alone cannot tell 3 bits from 4.
inline PackedLayout biome_layout(std::size_t palette_size) {
  if (palette_size <= 1) return {};
  return {static_cast<std::uint32_t>(std::bit_width(palette_size - 1)), false};
}

// Entry i, or nothing when its word lies beyond the data or the width is unusable.
inline std::optional<std::uint32_t> packed_entry(std::span<const std::uint64_t> words, PackedLayout layout,
                                                 std::uint32_t i) {
  if (layout.bits == 0) return 0;
  if (layout.bits > 32) return std::nullopt;  // only damaged data claims this many
  const std::uint64_t mask = (std::uint64_t{1} << layout.bits) - 1;
  if (layout.spanning) {
    std::uint64_t bit = static_cast<std::uint64_t>(i) * layout.bits;
    std::size_t word = bit >> 6;
    unsigned shift = bit & 63;
    if (word >= words.size()) return std::nullopt;
    std::uint64_t v = words[word] >> shift;
    if (shift + layout.bits > 64) {
      if (word + 1 >= words.size()) return std::nullopt;
      v |= words[word + 1] << (64 - shift);
    }
    return static_cast<std::uint32_t>(v & mask);
  }
  std::uint32_t per_word = 64 / layout.bits;
  std::size_t word = i / per_word;
  if (word >= words.size()) return std::nullopt;
  unsigned shift = (i - word * per_word) * layout.bits;
  return static_cast<std::uint32_t>((words[word] >> shift) & mask);
}

// Entries 0..count-1 at once into `out`; kNoEntry where the data ends early or the width is unusable.
inline constexpr std::uint16_t kNoEntry = 0xFFFF;
inline void unpack_all(std::span<const std::uint64_t> words, PackedLayout layout, std::uint16_t* out,
                       std::uint32_t count) {
  std::uint32_t i = 0;
  if (layout.bits == 0) {
    for (; i < count; ++i) out[i] = 0;
    return;
  }
  if (layout.bits <= 16 && !layout.spanning) {
    const std::uint64_t mask = (std::uint64_t{1} << layout.bits) - 1;
    const std::uint32_t per_word = 64 / layout.bits;
    for (std::size_t w = 0; w < words.size() && i < count; ++w) {
      std::uint64_t v = words[w];
      for (std::uint32_t k = 0; k < per_word && i < count; ++k, v >>= layout.bits)
        out[i++] = static_cast<std::uint16_t>(v & mask);
    }
  } else if (layout.bits <= 16) {
    // Entries run on from word to word: an entry is there when its last bit is.
    const std::uint64_t mask = (std::uint64_t{1} << layout.bits) - 1;
    const std::uint64_t whole = std::min<std::uint64_t>(count, words.size() * 64 / layout.bits);
    std::uint64_t acc = 0;  // bits not yet taken, lowest first
    unsigned have = 0;
    std::size_t w = 0;
    for (; i < whole; ++i) {
      if (have >= layout.bits) {
        out[i] = static_cast<std::uint16_t>(acc & mask);
        acc >>= layout.bits;
        have -= layout.bits;
        continue;
      }
      const std::uint64_t next = words[w++];
      // The entry takes the `have` bits left over and the low bits of the next word.
      out[i] = static_cast<std::uint16_t>((acc | (next << have)) & mask);
      const unsigned used = layout.bits - have;
      acc = used == 64 ? 0 : next >> used;
      have = 64 - used;
    }
  }
  for (; i < count; ++i) out[i] = kNoEntry;
}

}  // namespace tovel::worldmap
