#pragma once
// UUIDs: written as 36 lower-case characters in hyphenated groups; read from
// any usual text form (32 digits bare or hyphenated, in braces, after the URN
// prefix, either case).

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/json_fwd.hpp"

namespace tovel::core {

class Uuid {
 public:
  Uuid() = default;
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Uuid random_v4();
  static std::optional<Uuid> parse(std::string_view text);

  std::string hyphenated() const;  // 36 lower-case characters
  std::string simple() const;      // 32 lower-case hexadecimal digits
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  auto operator<=>(const Uuid&) const = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

JsonResult<void> read_value(JsonReader& r, Uuid& out);
void to_json(OJson& j, const Uuid& id);
void to_json(Json& j, const Uuid& id);

}  // namespace tovel::core
