#pragma once
// The states of messages hashed side by side, one in each lane of the AVX-512
// registers: word w of lane i at h[w][i], the layout the registers take.

#include <cstddef>

namespace tovel::hash::detail {

template <typename Word, std::size_t Words, std::size_t Lanes, const Word* Initial>
struct alignas(64) LaneStates {
  Word h[Words][Lanes];

  // Lane `lane` starts a new message.
  void reset(std::size_t lane) {
    for (std::size_t w = 0; w < Words; ++w) h[w][lane] = Initial[w];
  }
  // The digest of lane `lane` (its words, big-endian) once its last, padding block went through.
  void digest(std::size_t lane, unsigned char out[Words * sizeof(Word)]) const {
    for (std::size_t w = 0; w < Words; ++w)
      for (std::size_t byte = 0; byte < sizeof(Word); ++byte)
        out[sizeof(Word) * w + byte] = static_cast<unsigned char>(h[w][lane] >> (8 * (sizeof(Word) - 1 - byte)));
  }
};

// Whether this processor has the AVX-512 instructions the lanes are written with.
bool avx512_lanes_supported();

}  // namespace tovel::hash::detail
