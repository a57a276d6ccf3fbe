#pragma once
// Bytes as lower-case hexadecimal digits, two per byte.

#include <cstddef>
#include <string>

namespace tovel::core {

std::string hex_encode(const void* bytes, std::size_t size);

}  // namespace tovel::core
