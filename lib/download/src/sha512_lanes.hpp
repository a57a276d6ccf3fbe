#pragma once
// SHA-512 of eight independent messages at once, one in each 64-bit lane of
// an AVX-512 register. SHA-512 has no instructions of its own on most
// processors, and one message cannot be spread over several lanes (every
// block needs the state the previous one left), so eight files hashed side
// by side are what fills the vector unit.

#include <cstddef>
#include <cstdint>

namespace tovel::download::detail {

inline constexpr std::size_t kLanes = 8;
inline constexpr std::size_t kSha512Block = 128;

// Eight states side by side: word w of lane i at h[w][i], the layout the
// registers take.
struct alignas(64) Sha512Lanes {
  std::uint64_t h[8][kLanes];

  // Lane `lane` starts a new message.
  void reset(std::size_t lane);
  // The digest of lane `lane` once its last (padding) block went through.
  void digest(std::size_t lane, unsigned char out[64]) const;
};

// Whether this processor runs sha512_lanes_compress.
bool sha512_lanes_supported();

// Runs `blocks` consecutive 128-byte blocks through every lane: lane i reads
// from data[i]. A lane with no message of its own may read another lane's data;
// its state is then meaningless until reset.
void sha512_lanes_compress(Sha512Lanes& state, const unsigned char* const data[kLanes], std::size_t blocks);

// Appends the final padding after the `size` bytes at `tail` (fewer than one
// block), for a message of `total` bytes; returns the padded size, one or two
// blocks. `tail` has room for two blocks.
std::size_t sha512_pad(unsigned char* tail, std::size_t size, std::uint64_t total);

}  // namespace tovel::download::detail
