#pragma once
// Text from outside (paths, program output) may not be UTF-8. It is checked
// here once and, where it has to become text, invalid bytes are replaced.

#include <string>
#include <string_view>

namespace tovel::core {

bool is_valid_utf8(std::string_view bytes);

// Each run of bytes that are not UTF-8 becomes one U+FFFD; valid text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tovel::core
