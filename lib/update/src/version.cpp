/*
 * Turns semantic version text into a SemVer and orders two of them by precedence. Parsing peels
 * the text from its end: build metadata after the first plus is checked and dropped, the
 * pre-release after the first dash is set aside, and the rest must be three numbers. Comparison
 * looks at the numbers first and the pre-release identifiers second, so versions that differ only
 * in build metadata compare equal.
 */
#include "tovel/update/version.hpp"

#include <charconv>
#include <tuple>

#include <fmt/format.h>

namespace tovel::update {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                           std::string_view::npos;
}

// A number without leading zeros that fits 64 bits.
bool number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts, so "1..2" gives "1", "" and "2" and the callers' checks refuse the empty one.
// The parts point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  auto bad = [&] { return std::unexpected(fmt::format("invalid semantic version \"{}\"", text)); };
  std::string_view rest = text;
  // The plus is cut before the dash because metadata may hold dashes: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return bad();
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    has_pre = true;
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  SemVer v;
  if (core.size() != 3 || !number(core[0], v.major_) || !number(core[1], v.minor_) || !number(core[2], v.patch_)) {
    return bad();
  }
  if (has_pre) {
    for (auto id : split(pre, '.')) {
      if (!identifier_chars(id)) return bad();
      // "7" is kept as a number and "07" is refused, while "0a7" is a word and may start with a
      // zero.
      if (all_digits(id)) {
        std::uint64_t n = 0;
        if (!number(id, n)) return bad();
        v.pre_.emplace_back(n);
      } else {
        v.pre_.emplace_back(std::string(id));
      }
    }
  }
  return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major_, minor_, patch_) <=> std::tie(other.major_, other.minor_, other.patch_); c != 0)
    return c;
  // With equal numbers a pre-release comes before its release: 0.1.0-alpha.1 < 0.1.0.
  if (pre_.empty() != other.pre_.empty())
    return pre_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < pre_.size() && i < other.pre_.size(); ++i) {
    // A numeric identifier sorts below a word; the variant's index order says just that.
    if (auto c = pre_[i] <=> other.pre_[i]; c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list is newer: alpha < alpha.1.
  return pre_.size() <=> other.pre_.size();
}

}  // namespace tovel::update
