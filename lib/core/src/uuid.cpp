/*
 * Makes, reads and prints UUIDs, held as 16 bytes. Text and JSON input both go through
 * Uuid::parse, and JSON output always uses the hyphenated form, whichever accepted form came in.
 */
#include "tovel/core/uuid.hpp"

#include <openssl/rand.h>

#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/error.hpp"
#include "tovel/core/hex.hpp"
#include "tovel/core/json.hpp"

namespace tovel::core {

Uuid Uuid::random_v4() {
  std::array<std::uint8_t, 16> b{};
  // Without random bytes the ids could repeat, so the process ends here and no caller has to
  // handle a failure.
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    fmt::print(stderr, "Internal error: no random numbers\n");
    std::abort();
  }
  // The top four bits of byte 6 become 4, the version, and the top two of byte 8 become binary 10,
  // the variant: 0xAB turns into 0x4B, and 0xFF into 0xBF. The other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // 45 is the nine-character prefix plus the 36 of the hyphenated form. What remains is then too
  // short for the braces check, so prefix and braces cannot be combined.
  if (text.size() == 45 && (text.substr(0, 9) == "urn:uuid:" || text.substr(0, 9) == "URN:UUID:")) {
    text.remove_prefix(9);
  }
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  std::string digits;
  if (text.size() == 36) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The dashes of the 8-4-4-4-12 grouping must stand exactly here. A dash elsewhere lands in
      // digits and fails as a hex digit below.
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash) {
        if (text[i] != '-') return std::nullopt;
      } else {
        digits.push_back(text[i]);
      }
    }
  } else if (text.size() == 32) {
    digits = text;
  } else {
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> b{};
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Both branches above leave 32 characters, so two per byte are always there: "4b" gives 4 * 16 +
  // 11 = 75.
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hex(digits[2 * i]);
    int lo = hex(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Uuid(b);
}

std::string Uuid::simple() const { return hex_encode(bytes_.data(), bytes_.size()); }

std::string Uuid::hyphenated() const {
  std::string s = simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" + s.substr(20);
}

JsonResult<void> read_value(JsonReader& r, Uuid& out) {
  constexpr std::string_view kExpected = "a formatted UUID string";
  auto kind = r.peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::String) return std::unexpected(r.invalid_type(kExpected));
  // A copy of the reader from before the string is read, so that a bad UUID is reported where the
  // string starts and not behind it.
  JsonReader probe = r;
  auto text = r.read_string();
  TOVEL_TRY(text);
  auto id = Uuid::parse(*text);
  if (!id) {
    return std::unexpected(probe.error(fmt::format("invalid value: string \"{}\", expected {}", *text, kExpected)));
  }
  out = *id;
  return {};
}

void to_json(OJson& j, const Uuid& id) { j = id.hyphenated(); }
void to_json(Json& j, const Uuid& id) { j = id.hyphenated(); }

}  // namespace tovel::core
