#include "tovel/config/toml_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tovel::config {

namespace {

bool above_int64(const toml::value<std::int64_t>& v) {
  return (static_cast<std::uint16_t>(v.flags()) & static_cast<std::uint16_t>(kUnsignedAboveInt64)) != 0;
}

// A value as the JSON reader names one in its messages (sequence, map, and
// the value itself), so a setting read from either file is refused alike. The
// mod metadata reader names TOML's own types instead (table, array, float).
std::string describe(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return fmt::format("string {:?}", n.as_string()->get());
    case toml::node_type::integer: {
      const auto& v = *n.as_integer();
      if (above_int64(v)) return fmt::format("integer `{}`", static_cast<std::uint64_t>(v.get()));
      return fmt::format("integer `{}`", v.get());
    }
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", n.as_floating_point()->get());
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", n.as_boolean()->get());
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::array:
      return "sequence";
    case toml::node_type::table:
      return "map";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

}  // namespace

std::string TomlReadError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

TomlReadError toml_error(const toml::node& at, std::string message) {
  const auto& pos = at.source().begin;
  return TomlReadError{std::move(message), pos.line, pos.column};
}

TomlReadError toml_invalid_type(const toml::node& at, std::string_view expected) {
  return toml_error(at, fmt::format("invalid type: {}, expected {}", describe(at), expected));
}

TomlResult<void> read_toml(const toml::node& n, bool& out) {
  const auto* v = n.as_boolean();
  if (!v) return std::unexpected(toml_invalid_type(n, "a boolean"));
  out = v->get();
  return {};
}

TomlResult<void> read_toml(const toml::node& n, std::string& out) {
  const auto* v = n.as_string();
  if (!v) return std::unexpected(toml_invalid_type(n, "a string"));
  out = v->get();
  return {};
}

TomlResult<void> read_toml(const toml::node& n, core::Uuid& out) {
  const auto* v = n.as_string();
  if (!v) return std::unexpected(toml_invalid_type(n, "a formatted UUID string"));
  auto id = core::Uuid::parse(v->get());
  if (!id) {
    return std::unexpected(
        toml_error(n, fmt::format("invalid value: string {:?}, expected a formatted UUID string", v->get())));
  }
  out = *id;
  return {};
}

TomlResult<std::uint64_t> read_toml_uint(const toml::node& n, std::uint64_t max, std::string_view name) {
  const auto* v = n.as_integer();
  if (!v) return std::unexpected(toml_invalid_type(n, name));
  std::int64_t value = v->get();
  if (!above_int64(*v) && value < 0) {
    return std::unexpected(toml_error(n, fmt::format("invalid value: integer `{}`, expected {}", value, name)));
  }
  auto unsigned_value = static_cast<std::uint64_t>(value);
  if (unsigned_value > max) {
    return std::unexpected(
        toml_error(n, fmt::format("invalid value: integer `{}`, expected {}", unsigned_value, name)));
  }
  return unsigned_value;
}

TomlResult<void> read_toml_record(const toml::node& n, std::string_view name, std::vector<TomlField> list) {
  if (const auto* array = n.as_array()) {
    std::size_t given = array->size();
    if (given > list.size()) {
      return std::unexpected(toml_error(
          n, fmt::format("invalid length {}, expected struct {} with {} elements", given, name, list.size())));
    }
    for (std::size_t i = given; i < list.size(); ++i) {
      if (list[i].presence != Presence::Defaulted) {
        return std::unexpected(toml_error(
            n, fmt::format("invalid length {}, expected struct {} with {} elements", given, name, list.size())));
      }
    }
    for (std::size_t i = 0; i < given; ++i) {
      if (auto e = list[i].read(*array->get(i)); !e) return e;
    }
    return {};
  }

  const auto* table = n.as_table();
  if (!table) return std::unexpected(toml_invalid_type(n, fmt::format("struct {}", name)));
  std::vector<bool> seen(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const toml::node* value = table->get(list[i].name);
    if (!value) continue;
    seen[i] = true;
    if (auto e = list[i].read(*value); !e) return e;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (seen[i]) continue;
    if (list[i].presence == Presence::Required) {
      return std::unexpected(toml_error(n, fmt::format("missing field `{}`", list[i].name)));
    }
  }
  return {};
}

namespace {

// An integer token that toml++ refused for its size, read by us instead.
struct WideInteger {
  std::size_t line = 0;
  std::size_t column = 0;  // of the token's first character, in code points as toml++ counts
  std::uint64_t value = 0;
};

// The value of an unsigned TOML integer token (decimal with an optional "+",
// or 0x / 0o / 0b; single underscores between digits), if it fits 64 bits.
std::optional<std::uint64_t> unsigned_token_value(std::string_view token) {
  unsigned base = 10;
  if (token.starts_with('+')) {
    token.remove_prefix(1);
  } else if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'o' || token[1] == 'b')) {
    base = token[1] == 'x' ? 16 : token[1] == 'o' ? 8 : 2;
    token.remove_prefix(2);
  }
  if (token.empty() || token.front() == '_' || token.back() == '_') return std::nullopt;
  if (base == 10 && token.size() > 1 && token.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  char previous = 0;
  for (char c : token) {
    if (c == '_') {
      if (previous == '_') return std::nullopt;
      previous = c;
      continue;
    }
    previous = c;
    unsigned digit = c >= '0' && c <= '9'   ? unsigned(c - '0')
                     : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                            : 99;
    if (digit >= base) return std::nullopt;
    if (__builtin_mul_overflow(value, base, &value) || __builtin_add_overflow(value, digit, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// The byte offset of a line and column (both from 1, the column in code points).
std::optional<std::size_t> offset_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  for (std::size_t c = 1; c < column; ++c) {
    if (at >= text.size() || text[at] == '\n') return std::nullopt;
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

bool token_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+' || c == '-';
}

// toml++ stops right after an integer too large for it and names the place;
// when the token there is an unsigned integer of 64 bits, it is blanked in
// `text` (a lone 0 padded with spaces, so no other position moves).
std::optional<WideInteger> take_wide_integer(std::string& text, const toml::parse_error& e) {
  if (std::string_view(e.description()).find("is not representable in 64 bits") == std::string_view::npos) {
    return std::nullopt;
  }
  const auto& end = e.source().begin;
  auto end_offset = offset_of(text, end.line, end.column);
  if (!end_offset) return std::nullopt;
  std::size_t start = *end_offset;
  while (start > 0 && token_char(text[start - 1])) --start;
  std::size_t length = *end_offset - start;
  if (length == 0 || length >= end.column) return std::nullopt;
  auto value = unsigned_token_value(std::string_view(text).substr(start, length));
  if (!value) return std::nullopt;
  text.replace(start, length, "0" + std::string(length - 1, ' '));
  return WideInteger{end.line, end.column - length, *value};
}

void put_back(toml::node& node, const std::vector<WideInteger>& wide) {
  if (auto* table = node.as_table()) {
    for (auto&& [key, value] : *table) put_back(value, wide);
  } else if (auto* array = node.as_array()) {
    for (auto& value : *array) put_back(value, wide);
  } else if (auto* integer = node.as_integer()) {
    const auto& at = integer->source().begin;
    for (const auto& w : wide) {
      if (w.line != at.line || w.column != at.column) continue;
      *integer = static_cast<std::int64_t>(w.value);
      integer->flags(kUnsignedAboveInt64);
    }
  }
}

}  // namespace

TomlResult<toml::table> parse_toml(std::string_view text) {
  // The text goes to toml++ as it is; a copy is made only to blank a token it cannot hold.
  std::optional<std::string> patched;
  std::vector<WideInteger> wide;
  while (true) {
    try {
      auto table = toml::parse(patched ? std::string_view(*patched) : text);
      if (!wide.empty()) put_back(table, wide);
      return table;
    } catch (const toml::parse_error& e) {
      if (!patched) patched.emplace(text);
      auto taken = take_wide_integer(*patched, e);
      if (!taken) {
        const auto& pos = e.source().begin;
        return std::unexpected(TomlReadError{std::string(e.description()), pos.line, pos.column});
      }
      wide.push_back(*taken);
    }
  }
}

}  // namespace tovel::config
