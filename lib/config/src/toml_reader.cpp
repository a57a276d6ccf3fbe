#include "tovel/config/toml_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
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

// An integer above toml++'s range, taken out of the text before it is parsed.
struct WideInteger {
  std::size_t offset = 0;  // of the token in the text, in bytes
  std::size_t length = 0;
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

// The characters of an integer token.
bool integer_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+' || c == '-';
}

// One pass over a TOML text that finds the integers in value places (never in
// keys, strings or comments) that fit 64 unsigned bits but not toml++'s signed
// ones. It follows the grammar only as far as telling keys, values, strings
// and comments apart; what it cannot follow, toml++ refuses afterwards anyway.
class WideIntegerScan {
 public:
  explicit WideIntegerScan(std::string_view text) : text_(text) {
    // toml++ skips a byte-order mark before it counts columns.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  std::vector<WideInteger> run() {
    while (!done()) line();
    return std::move(found_);
  }

 private:
  enum class Frame { array, inline_table };

  bool done() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
  bool at(std::string_view s) const { return text_.substr(at_).starts_with(s); }

  void advance() {
    char c = text_[at_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (done() || (static_cast<unsigned char>(text_[at_]) & 0xC0) != 0x80) {
      ++column_;  // past the last byte of a code point
    }
  }
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n && !done(); ++i) advance();
  }

  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') advance();
  }
  void skip_to_line_end() {
    while (!done() && peek() != '\n') advance();
  }
  // Blanks, line ends and comments, as arrays and inline tables allow between their parts.
  void skip_space() {
    while (!done()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
      } else if (c == '#') {
        skip_to_line_end();
      } else {
        return;
      }
    }
  }

  // A string of any of the four kinds, from its opening quote.
  void skip_string() {
    const char quote = peek();
    const bool basic = quote == '"';
    const std::string_view triple = basic ? R"(""")" : "'''";
    if (at(triple)) {
      advance(3);
      while (!done()) {
        if (basic && peek() == '\\') {
          advance(2);
        } else if (at(triple)) {
          // Up to two more quotes right before the closing ones belong to the text.
          std::size_t run = 0;
          while (peek(run) == quote) ++run;
          advance(std::min<std::size_t>(run, 5));
          return;
        } else {
          advance();
        }
      }
      return;
    }
    advance();
    while (!done() && peek() != '\n') {
      if (basic && peek() == '\\') {
        advance(2);
        continue;
      }
      bool closing = peek() == quote;
      advance();
      if (closing) return;
    }
  }

  // A key, dotted or quoted, and the "=" after it. False when the key ends otherwise.
  bool skip_key(bool in_inline_table) {
    while (!done()) {
      char c = peek();
      if (c == '=') {
        advance();
        skip_blanks();
        return true;
      }
      if (c == '\n' || c == '#' || (in_inline_table && (c == '}' || c == ','))) return false;
      if (c == '"' || c == '\'') {
        skip_string();
      } else {
        advance();
      }
    }
    return false;
  }

  // A table header "[a.b]" or "[[a]]"; the rest of its line is a comment at most.
  void skip_header() {
    while (!done() && peek() != '\n' && peek() != ']') {
      if (peek() == '"' || peek() == '\'') {
        skip_string();
      } else {
        advance();
      }
    }
  }

  // A number, a boolean, a date or a time: one run of the characters these
  // are made of (the time of a date-time is passed over by the caller).
  void scalar() {
    const std::size_t start = at_, line = line_, column = column_;
    while (!done() && (integer_char(peek()) || peek() == '.' || peek() == ':')) advance();
    std::string_view token = text_.substr(start, at_ - start);
    auto value = unsigned_token_value(token);
    if (value && *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      found_.push_back(WideInteger{start, token.size(), line, column, *value});
    }
    if (at_ == start && peek() != '\n') advance();  // a stray character, which toml++ names later
  }

  // The value after a key's "=", with the arrays and inline tables it opens.
  void value() {
    std::vector<Frame> open;
    while (true) {
      // Here a value starts.
      const char c = peek();
      if (c == '"' || c == '\'') {
        skip_string();
      } else if (c == '[') {
        advance();
        open.push_back(Frame::array);
        skip_space();
        if (peek() != ']') continue;
      } else if (c == '{') {
        advance();
        open.push_back(Frame::inline_table);
        skip_space();
        if (peek() != '}') {
          if (!skip_key(true)) return;
          skip_space();
          continue;
        }
      } else {
        scalar();
      }
      // After a value, its array or inline table goes on or ends.
      while (true) {
        if (open.empty()) return;
        skip_space();
        if (done()) return;
        const char next = peek();
        const bool array = open.back() == Frame::array;
        if (next == (array ? ']' : '}')) {
          advance();
          open.pop_back();
          continue;
        }
        if (next == ',') {
          advance();
          skip_space();
          if (array && peek() == ']') continue;  // a trailing comma
          if (!array && !skip_key(true)) return;
          skip_space();
          break;
        }
        // Anything else (the time of a date-time, a stray character) is passed over.
        if (next == '"' || next == '\'') {
          skip_string();
        } else {
          advance();
        }
      }
    }
  }

  void line() {
    skip_blanks();
    const char c = peek();
    if (c == '[') {
      skip_header();
    } else if (!done() && c != '\n' && c != '\r' && c != '#' && skip_key(false)) {
      value();
    }
    skip_to_line_end();
    if (!done()) advance();
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::vector<WideInteger> found_;
};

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

// toml++ stops right after an integer too large for it and names the place;
// the token there, when it is an unsigned integer of 64 bits.
std::optional<WideInteger> wide_integer_at_error(std::string_view text, const toml::parse_error& e) {
  if (std::string_view(e.description()).find("is not representable in 64 bits") == std::string_view::npos) {
    return std::nullopt;
  }
  const auto& end = e.source().begin;
  auto end_offset = offset_of(text, end.line, end.column);
  if (!end_offset) return std::nullopt;
  std::size_t start = *end_offset;
  while (start > 0 && integer_char(text[start - 1])) --start;
  std::size_t length = *end_offset - start;
  if (length == 0 || length >= end.column) return std::nullopt;
  auto value = unsigned_token_value(text.substr(start, length));
  if (!value) return std::nullopt;
  return WideInteger{start, length, end.line, end.column - length, *value};
}

// A lone 0 padded with spaces in the token's place, so no other position moves.
void blank(std::string& text, const WideInteger& w) {
  text.replace(w.offset, w.length, "0" + std::string(w.length - 1, ' '));
}

using Places = std::unordered_map<std::uint64_t, std::uint64_t>;

std::uint64_t place(std::size_t line, std::size_t column) {
  return (static_cast<std::uint64_t>(line) << 32) | static_cast<std::uint32_t>(column);
}

// Puts each wide value back on the blanked node at its place; answers how many found theirs.
std::size_t put_back(toml::node& node, const Places& wide) {
  std::size_t placed = 0;
  if (auto* table = node.as_table()) {
    for (auto&& [key, value] : *table) placed += put_back(value, wide);
  } else if (auto* array = node.as_array()) {
    for (auto& value : *array) placed += put_back(value, wide);
  } else if (auto* integer = node.as_integer()) {
    const auto& at = integer->source().begin;
    auto found = wide.find(place(at.line, at.column));
    if (found != wide.end() && integer->get() == 0) {
      *integer = static_cast<std::int64_t>(found->second);
      integer->flags(kUnsignedAboveInt64);
      ++placed;
    }
  }
  return placed;
}

// Parses `text` with the integers of `wide` blanked, then puts them back on
// their nodes. One the scan missed stops toml++, which names its place: it is
// taken and the text parsed again. `complete` tells whether each integer of
// `wide` came back on an integer node of its place.
TomlResult<toml::table> parse_without(std::string_view text, std::vector<WideInteger> wide, bool& complete) {
  std::optional<std::string> patched;
  if (!wide.empty()) {
    patched.emplace(text);
    for (const auto& w : wide) blank(*patched, w);
  }
  while (true) {
    try {
      auto table = toml::parse(patched ? std::string_view(*patched) : text);
      Places places;
      for (const auto& w : wide) places.emplace(place(w.line, w.column), w.value);
      complete = places.size() == wide.size() && put_back(table, places) == wide.size();
      return table;
    } catch (const toml::parse_error& e) {
      auto taken = wide_integer_at_error(patched ? std::string_view(*patched) : text, e);
      if (!taken) {
        const auto& pos = e.source().begin;
        return std::unexpected(TomlReadError{std::string(e.description()), pos.line, pos.column});
      }
      if (!patched) patched.emplace(text);
      blank(*patched, *taken);
      wide.push_back(*taken);
    }
  }
}

}  // namespace

TomlResult<toml::table> parse_toml(std::string_view text) {
  bool complete = true;
  auto table = parse_without(text, WideIntegerScan(text).run(), complete);
  if (complete) return table;
  // The scan took something else for a value: toml++ alone says where the wide integers are.
  return parse_without(text, {}, complete);
}

}  // namespace tovel::config
