#pragma once
// Bytes that look random and are the same for the same seed: bodies of fake
// files, jars padded to a size, data to hash. Not for anything secret.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovel::testing {

std::string random_bytes(std::size_t size, std::uint64_t seed);

}  // namespace tovel::testing
