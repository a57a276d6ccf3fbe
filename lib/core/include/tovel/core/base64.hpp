#pragma once
// Base64 with the standard alphabet, with and without "=" padding.

#include <optional>
#include <string>
#include <string_view>

namespace tovel::core {

enum class Base64Padding { Padded, Unpadded };

std::string base64_encode(std::string_view bytes, Base64Padding padding = Base64Padding::Padded);

// Padded: the length must be a multiple of four with the padding in place.
// Unpadded: no "=" may appear. Either way bad characters or non-zero spare bits fail.
std::optional<std::string> base64_decode(std::string_view text, Base64Padding padding);

// Accepts both forms.
std::optional<std::string> base64_decode_any(std::string_view text);

}  // namespace tovel::core
