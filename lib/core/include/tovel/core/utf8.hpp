#pragma once
// Text from outside (paths, file names, file contents, deep links, game
// output) may not be UTF-8. It is checked here, the one place that knows the
// rules: overlong forms, surrogates and code points past U+10FFFF are refused
// like any other broken sequence. Where it must become JSON it is replaced
// rather than refused.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovel::core {

// Length of the valid sequence that starts at text[i], or 0 when it is broken.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

bool is_valid_utf8(std::string_view text);

// The text with each broken piece replaced by U+FFFD; valid text comes back as it was.
std::string utf8_lossy(std::string_view text);

// Appends the UTF-8 form of one code point (the caller has checked it is a scalar value).
void append_utf8(std::string& out, char32_t cp);

}  // namespace tovel::core
