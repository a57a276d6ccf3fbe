#pragma once
// SHA-512 of eight independent messages at once, one in each 64-bit lane of
// an AVX-512 register. SHA-512 has no instructions of its own on most
// processors, and one message cannot be spread over several lanes (every
// block needs the state the previous one left), so eight files hashed side
// by side are what fills the vector unit.

#include <cstddef>
#include <cstdint>

#include "lane_states.hpp"

namespace tovel::hash::detail {

inline constexpr std::size_t kSha512Lanes = 8;
inline constexpr std::size_t kSha512Block = 128;

// The first 64 bits of the fractional parts of the square roots of the first
// eight primes.
inline constexpr std::uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

using Sha512Lanes = LaneStates<std::uint64_t, 8, kSha512Lanes, kSha512Initial>;

// Runs `blocks` consecutive 128-byte blocks through every lane: lane i reads
// from data[i]. A lane with no message of its own may read another lane's data;
// its state is then meaningless until reset.
void sha512_lanes_compress(Sha512Lanes& state, const unsigned char* const data[kSha512Lanes], std::size_t blocks);

}  // namespace tovel::hash::detail
