#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their precedence:
// a pre-release sorts before its release, pre-release identifiers compare one
// by one (numbers as numbers, below words), and build metadata is ignored.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovel::update {

class SemVer {
 public:
  // Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
  static std::expected<SemVer, std::string> parse(std::string_view text);

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

 private:
  using Identifier = std::variant<std::uint64_t, std::string>;
  std::uint64_t major_ = 0, minor_ = 0, patch_ = 0;
  std::vector<Identifier> pre_;
};

}  // namespace tovel::update
