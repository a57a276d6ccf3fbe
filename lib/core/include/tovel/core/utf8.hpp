#pragma once
// Text from outside (file names, file contents, game output) may not be UTF-8.
// It is checked here once, and replaced rather than refused where it must
// become JSON.

#include <string>
#include <string_view>

namespace tovel::core {

bool is_valid_utf8(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace tovel::core
