#pragma once
// SHA-1 of sixteen independent messages at once, one in each 32-bit lane of an
// AVX-512 register, and of one message alone from the same state (with the
// processor's SHA instructions where it has them). The lanes get through about
// three times the bytes of one message hashed alone, but only while most of
// them have a message: a caller with few switches those to one by one.

#include <cstddef>
#include <cstdint>

#include "lane_states.hpp"

namespace tovel::hash::detail {

inline constexpr std::size_t kSha1Lanes = 16;
inline constexpr std::size_t kSha1Block = 64;

inline constexpr std::uint32_t kSha1Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

using Sha1Lanes = LaneStates<std::uint32_t, 5, kSha1Lanes, kSha1Initial>;

// Runs (where avx512_lanes_supported()) `blocks` consecutive 64-byte blocks through every lane: lane i reads
// from data[i]. A lane with no message of its own may read another lane's data;
// its state is then meaningless until reset.
void sha1_lanes_compress(Sha1Lanes& state, const unsigned char* const data[kSha1Lanes], std::size_t blocks);

// Runs `blocks` consecutive blocks at `data` through lane `lane` alone.
void sha1_compress_one(Sha1Lanes& state, std::size_t lane, const unsigned char* data, std::size_t blocks);

}  // namespace tovel::hash::detail
