#include "tovel/core/base64.hpp"

#include <sodium.h>

namespace tovel::core {

namespace {

int variant_of(Base64Padding padding) {
  return padding == Base64Padding::Padded ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Padding padding) {
  int variant = variant_of(padding);
  // The encoded length counts the terminating NUL that libsodium writes.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Padding padding) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // libsodium refuses bad characters, misplaced padding and non-zero spare
  // bits; text it leaves unread after a valid prefix is refused here.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, variant_of(padding)) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<std::string> base64_decode_any(std::string_view text) {
  if (text.find('=') != std::string_view::npos) return base64_decode(text, Base64Padding::Padded);
  return base64_decode(text, Base64Padding::Unpadded);
}

}  // namespace tovel::core
