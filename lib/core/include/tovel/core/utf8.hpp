#pragma once
// Text from outside (file names, libraries' answers) is checked for UTF-8 once
// where it enters and replaced, never thrown, where it becomes JSON.

#include <string>
#include <string_view>

namespace tovel::core {

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement
// per maximal ill-formed subpart (the usual "lossy" reading).
std::string utf8_lossy(std::string_view bytes);

}  // namespace tovel::core
