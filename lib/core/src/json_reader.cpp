/*
 * A strict pull parser for JSON: callers ask for the value they expect, and a single position
 * moves forward through the input. Typed reads first use peek to classify the value, then parse it
 * or return a JsonError with line and column. Containers are walked by calling begin_object or
 * begin_array and then next_key or next_element until it reports the end, reading or skipping
 * exactly one value after each positive answer. depth_ and first_stack_ track the containers open
 * in that walk. finish then checks that nothing follows the top-level value.
 */
#include "tovel/core/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "tovel/core/error.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::core {

std::string JsonError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

JsonReader::JsonReader(std::string_view input, std::size_t max_depth) : input_(input), max_depth_(max_depth) {}

void JsonReader::advance(std::size_t n) { pos_ += n; }

JsonError JsonReader::error_at(std::size_t pos, std::string message) const {
  JsonError e{std::move(message), 1, 1};
  std::size_t end = std::min(pos, input_.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++e.line;
      e.column = 1;
    } else {
      ++e.column;
    }
  }
  return e;
}

JsonError JsonReader::error(std::string message) const { return error_at(pos_, std::move(message)); }

void JsonReader::skip_ws() {
  while (pos_ < input_.size()) {
    char c = input_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
    } else {
      break;
    }
  }
}

// Skips whitespace but consumes nothing of the value, so cur() is its first byte afterwards. The
// kind rests on that byte alone: "txt" reports Bool here and fails later in expect_literal.
JsonResult<JsonKind> JsonReader::peek() {
  skip_ws();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  switch (cur()) {
    case 'n':
      return JsonKind::Null;
    case 't':
    case 'f':
      return JsonKind::Bool;
    case '"':
      return JsonKind::String;
    case '[':
      return JsonKind::Array;
    case '{':
      return JsonKind::Object;
    default:
      if (cur() == '-' || (cur() >= '0' && cur() <= '9')) return JsonKind::Number;
      return std::unexpected(error("expected value"));
  }
}

// Does not look at what follows the word; in "nullx" the x is left for the next structural check
// to refuse.
JsonResult<void> JsonReader::expect_literal(std::string_view word) {
  if (input_.substr(pos_, word.size()) != word) {
    return std::unexpected(error("expected ident"));
  }
  advance(word.size());
  return {};
}

// False means a value of another kind is waiting unread, so the caller can go on to read it.
JsonResult<bool> JsonReader::try_null() {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Null) return false;
  if (auto r = expect_literal("null"); !r) return std::unexpected(r.error());
  return true;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns the decoded text without its quotes. Callers must have seen the opening quote already,
// since it is stepped over unchecked.
JsonResult<std::string> JsonReader::parse_string() {
  // At the opening quote.
  advance();
  std::string out;
  while (true) {
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    char c = cur();
    if (c == '"') {
      advance();
      return out;
    }
    if (c == '\\') {
      advance();
      if (at_end()) return std::unexpected(error("EOF while parsing a string"));
      char e = cur();
      advance();
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          // Reads four hex digits, and moves the position only when all four are good.
          auto read4 = [&]() -> std::optional<std::uint32_t> {
            if (pos_ + 4 > input_.size()) return std::nullopt;
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              int h = hex_value(input_[pos_ + k]);
              if (h < 0) return std::nullopt;
              v = (v << 4) | static_cast<std::uint32_t>(h);
            }
            advance(4);
            return v;
          };
          auto hi = read4();
          if (!hi) return std::unexpected(error("invalid escape"));
          std::uint32_t cp = *hi;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (input_.substr(pos_, 2) != "\\u") {
              return std::unexpected(error("lone leading surrogate in hex escape"));
            }
            advance(2);
            auto lo = read4();
            if (!lo || *lo < 0xDC00 || *lo > 0xDFFF) {
              return std::unexpected(error("lone leading surrogate in hex escape"));
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::unexpected(error("lone trailing surrogate in hex escape"));
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return std::unexpected(error("invalid escape"));
      }
      continue;
    }
    // A raw newline or tab inside a string is refused; it has to be escaped.
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Copy a run of plain characters at once.
    std::size_t start = pos_;
    // Stops at a quote, backslash or control byte and leaves it for the outer loop. Multi-byte
    // sequences are checked here, so returned strings hold valid UTF-8.
    while (!at_end()) {
      unsigned char u = static_cast<unsigned char>(cur());
      if (u == '"' || u == '\\' || u < 0x20) break;
      if (u < 0x80) {
        ++pos_;
        continue;
      }
      std::size_t n = utf8_sequence_length(input_, pos_);
      if (n == 0) return std::unexpected(error("invalid unicode code point"));
      pos_ += n;
    }
    out.append(input_.substr(start, pos_ - start));
  }
}

JsonResult<void> JsonReader::skip_string() {
  // Decodes and discards, so a skipped string meets the same rules as one that is read.
  auto s = parse_string();
  TOVEL_TRY(s);
  return {};
}

// Follows the JSON grammar, so 01, 1. and a bare minus are refused. An integer that fits 64 bits
// is returned as sign and magnitude; value is filled only for fractions, exponents and integers
// that are too large.
JsonResult<JsonReader::Number> JsonReader::parse_number() {
  Number n;
  std::size_t start = pos_;
  if (cur() == '-') {
    n.negative = true;
    advance();
  }
  if (at_end() || !(cur() >= '0' && cur() <= '9')) return std::unexpected(error("invalid number"));
  if (cur() == '0') {
    advance();
    if (!at_end() && cur() >= '0' && cur() <= '9') return std::unexpected(error("invalid number"));
  } else {
    while (!at_end() && cur() >= '0' && cur() <= '9') advance();
  }
  n.integer = true;
  if (!at_end() && cur() == '.') {
    n.integer = false;
    advance();
    if (at_end() || !(cur() >= '0' && cur() <= '9')) return std::unexpected(error("invalid number"));
    while (!at_end() && cur() >= '0' && cur() <= '9') advance();
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    n.integer = false;
    advance();
    if (!at_end() && (cur() == '+' || cur() == '-')) advance();
    if (at_end() || !(cur() >= '0' && cur() <= '9')) return std::unexpected(error("invalid number"));
    while (!at_end() && cur() >= '0' && cur() <= '9') advance();
  }
  n.text = input_.substr(start, pos_ - start);
  if (n.integer) {
    std::string_view digits = n.negative ? n.text.substr(1) : n.text;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.magnitude);
    // 18446744073709551616, which is 2^64, overflows the magnitude; fits is then false and the
    // number is converted to a double below.
    n.fits = ec == std::errc{} && p == digits.data() + digits.size();
  }
  if (!n.integer || !n.fits) {
    // strtod needs a terminating NUL, which a slice of the input does not have.
    std::string copy(n.text);
    n.value = std::strtod(copy.c_str(), nullptr);
    // 1e400 overflows to infinity and is refused, while a number too small for a double is
    // accepted as the nearest value strtod gives.
    if (std::isinf(n.value)) return std::unexpected(error_at(start, "number out of range"));
  }
  return n;
}

// Describes the value actually found, for use in an error. The position is put back to the value's
// start, so the value stays unread. If the value is itself malformed, that syntax error is
// returned in place of the type mismatch.
JsonError JsonReader::invalid_type(std::string_view expected) {
  skip_ws();
  std::size_t start = pos_;
  std::string what;
  auto kind = peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case JsonKind::Null:
      what = "null";
      break;
    case JsonKind::Bool:
      what = fmt::format("boolean `{}`", cur() == 't');
      break;
    case JsonKind::Array:
      what = "sequence";
      break;
    case JsonKind::Object:
      what = "map";
      break;
    case JsonKind::String: {
      auto s = parse_string();
      pos_ = start;
      if (!s) return s.error();
      what = fmt::format("string \"{}\"", *s);
      break;
    }
    case JsonKind::Number: {
      auto n = parse_number();
      pos_ = start;
      if (!n) return n.error();
      if (n->integer && n->fits) {
        what = fmt::format("integer `{}`", n->text);
      } else {
        what = fmt::format("floating point `{}`", n->text);
      }
      break;
    }
  }
  return error_at(start, fmt::format("invalid type: {}, expected {}", what, expected));
}

JsonResult<std::string> JsonReader::read_string() {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::String) return std::unexpected(invalid_type("a string"));
  return parse_string();
}

JsonResult<bool> JsonReader::read_bool() {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Bool) return std::unexpected(invalid_type("a boolean"));
  bool value = cur() == 't';
  auto r = expect_literal(value ? "true" : "false");
  TOVEL_TRY(r);
  return value;
}

// Accepts whole numbers from 0 to hi. With hi at 255, 256 gives "invalid value", while 1.0 gives
// "invalid type" because any fraction or exponent makes a number floating point.
JsonResult<std::uint64_t> JsonReader::read_uint_in(std::uint64_t hi, std::string_view expected) {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Number) return std::unexpected(invalid_type(expected));
  std::size_t start = pos_;
  auto n = parse_number();
  TOVEL_TRY(n);
  if (!n->integer || !n->fits) {
    // invalid_type parses the number again, so the position must go back to its first byte.
    pos_ = start;
    return std::unexpected(invalid_type(expected));
  }
  // -0 passes, because its magnitude is zero.
  if ((n->negative && n->magnitude != 0) || n->magnitude > hi) {
    return std::unexpected(error_at(start, fmt::format("invalid value: integer `{}`, expected {}", n->text, expected)));
  }
  return n->magnitude;
}

// Both bounds are inclusive. The number is first brought into the int64 range and only then
// compared with lo and hi.
JsonResult<std::int64_t> JsonReader::read_int_in(std::int64_t lo, std::int64_t hi, std::string_view expected) {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Number) return std::unexpected(invalid_type(expected));
  std::size_t start = pos_;
  auto n = parse_number();
  TOVEL_TRY(n);
  if (!n->integer || !n->fits) {
    pos_ = start;
    return std::unexpected(invalid_type(expected));
  }
  auto out_of_range = [&] {
    return std::unexpected(error_at(start, fmt::format("invalid value: integer `{}`, expected {}", n->text, expected)));
  };
  std::int64_t value;
  if (n->negative) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is allowed here
    // and becomes the minimum int64 value.
    if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return out_of_range();
    }
    // Unsigned subtraction wraps, so magnitude 5 becomes 2^64 - 5, which converts to -5. Negating
    // after the cast would overflow for 2^63.
    value = static_cast<std::int64_t>(0 - n->magnitude);
  } else {
    if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return out_of_range();
    }
    value = static_cast<std::int64_t>(n->magnitude);
  }
  if (value < lo || value > hi) return out_of_range();
  return value;
}

JsonResult<std::uint64_t> JsonReader::read_u64(std::string_view expected) {
  return read_uint_in(std::numeric_limits<std::uint64_t>::max(), expected);
}

JsonResult<std::int64_t> JsonReader::read_i64(std::string_view expected) {
  return read_int_in(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), expected);
}

// Accepts integers as well as floating-point text. Integers above 2^53 may be rounded, and -0
// keeps its sign.
JsonResult<double> JsonReader::read_f64() {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Number) return std::unexpected(invalid_type("f64"));
  auto n = parse_number();
  TOVEL_TRY(n);
  if (n->integer && n->fits) {
    double m = static_cast<double>(n->magnitude);
    return n->negative ? -m : m;
  }
  return n->value;
}

// Steps into a container whose opening bracket is the current byte. Every successful call is
// undone by the next_key or next_element that meets the closing bracket.
JsonResult<void> JsonReader::enter() {
  ++depth_;
  // The count includes the new container, so a limit of 2 allows [[1]] and refuses [[[1]]].
  if (depth_ > max_depth_) return std::unexpected(error("recursion limit exceeded"));
  advance();
  // 1 means that no member has been read yet, so no comma is expected.
  first_stack_.push_back(1);
  return {};
}

JsonResult<void> JsonReader::begin_object(std::string_view expected) {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Object) return std::unexpected(invalid_type(expected));
  return enter();
}

// Returns the next decoded key with the position just past its colon, or an empty optional once
// the closing brace is consumed. After that the object is no longer open, and a further call would
// act on the enclosing container.
JsonResult<std::optional<std::string>> JsonReader::next_key() {
  skip_ws();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  bool first = first_stack_.back() != 0;
  // The close is tested before the comma, so {} and the end of a filled object take the same path.
  if (cur() == '}') {
    advance();
    first_stack_.pop_back();
    --depth_;
    return std::optional<std::string>{};
  }
  if (!first) {
    if (cur() != ',') return std::unexpected(error("expected `,` or `}`"));
    advance();
    skip_ws();
    // Without this check, {"a":1,} would be reported as a bad key instead of a trailing comma.
    if (!at_end() && cur() == '}') return std::unexpected(error("trailing comma"));
  }
  first_stack_.back() = 0;
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (cur() != '"') return std::unexpected(error("key must be a string"));
  auto key = parse_string();
  TOVEL_TRY(key);
  skip_ws();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (cur() != ':') return std::unexpected(error("expected `:`"));
  advance();
  return std::optional<std::string>{std::move(*key)};
}

JsonResult<void> JsonReader::begin_array(std::string_view expected) {
  auto kind = peek();
  TOVEL_TRY(kind);
  if (*kind != JsonKind::Array) return std::unexpected(invalid_type(expected));
  return enter();
}

// True leaves the position before a value that the caller must consume; false means the closing
// bracket was consumed and the array is finished.
JsonResult<bool> JsonReader::next_element() {
  skip_ws();
  if (at_end()) return std::unexpected(error("EOF while parsing a list"));
  bool first = first_stack_.back() != 0;
  if (cur() == ']') {
    advance();
    first_stack_.pop_back();
    --depth_;
    return false;
  }
  if (!first) {
    if (cur() != ',') return std::unexpected(error("expected `,` or `]`"));
    advance();
    skip_ws();
    if (!at_end() && cur() == ']') return std::unexpected(error("trailing comma"));
  }
  // A leading comma, as in [,1], is not caught here; reading the value then fails with "expected
  // value".
  first_stack_.back() = 0;
  return true;
}

// Checks the skipped text as strictly as a normal read. It keeps its own stack and leaves depth_
// and first_stack_ alone, so the nesting limit does not apply to skipped values.
JsonResult<void> JsonReader::skip_value() {
  // Iterative, so that a deeply nested unknown value cannot exhaust the stack.
  std::vector<char> stack;  // '{' or '['
  // Parallel to stack: true until the container on the same level has had its first member.
  std::vector<bool> first;
  while (true) {
    auto kind = peek();
    TOVEL_TRY(kind);
    switch (*kind) {
      case JsonKind::Null:
        if (auto r = expect_literal("null"); !r) return r;
        break;
      case JsonKind::Bool:
        if (auto r = expect_literal(cur() == 't' ? "true" : "false"); !r) return r;
        break;
      case JsonKind::String:
        if (auto r = skip_string(); !r) return r;
        break;
      case JsonKind::Number:
        if (auto r = parse_number(); !r) return std::unexpected(r.error());
        break;
      case JsonKind::Array:
      case JsonKind::Object:
        // The container is only opened here. The loop below closes it at once if it is empty, or
        // moves to its first value.
        stack.push_back(cur());
        first.push_back(true);
        advance();
        break;
    }
    // Close finished containers and position at the next value, if any.
    while (!stack.empty()) {
      skip_ws();
      if (at_end()) return std::unexpected(error("EOF while parsing a value"));
      char close = stack.back() == '{' ? '}' : ']';
      if (cur() == close) {
        advance();
        stack.pop_back();
        first.pop_back();
        // The container just closed was itself a value in its parent, so the parent is examined
        // next. For [[1]] both brackets are closed in this one loop.
        continue;
      }
      if (!first.back()) {
        if (cur() != ',') return std::unexpected(error(fmt::format("expected `,` or `{}`", close)));
        advance();
        skip_ws();
        if (!at_end() && cur() == close) return std::unexpected(error("trailing comma"));
      }
      first.back() = false;
      if (stack.back() == '{') {
        skip_ws();
        if (at_end() || cur() != '"') return std::unexpected(error("key must be a string"));
        if (auto r = skip_string(); !r) return r;
        skip_ws();
        if (at_end() || cur() != ':') return std::unexpected(error("expected `:`"));
        advance();
      }
      break;
    }
    // An empty stack means the value that was asked for is complete; otherwise the position is at
    // the next nested value.
    if (stack.empty()) return {};
  }
}

// Builds a whole tree in either JSON type. It calls itself for nested values, and enter bounds
// that recursion by max_depth_.
template <class J>
JsonResult<J> JsonReader::read_generic_as() {
  auto kind = peek();
  TOVEL_TRY(kind);
  switch (*kind) {
    case JsonKind::Null: {
      if (auto r = expect_literal("null"); !r) return std::unexpected(r.error());
      return J(nullptr);
    }
    case JsonKind::Bool: {
      auto b = read_bool();
      TOVEL_TRY(b);
      return J(*b);
    }
    case JsonKind::String: {
      auto s = parse_string();
      TOVEL_TRY(s);
      return J(std::move(*s));
    }
    case JsonKind::Number: {
      auto n = parse_number();
      TOVEL_TRY(n);
      if (n->integer && n->fits) {
        // Non-negative integers are stored as unsigned, which keeps the full range up to 2^64 - 1.
        if (!n->negative) return J(n->magnitude);
        // Negative integers down to -2^63 stay exact; those below it become doubles. -0 is stored
        // as integer 0 and loses its sign, unlike in read_f64.
        if (n->magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
          return J(static_cast<std::int64_t>(0 - n->magnitude));
        }
        return J(-static_cast<double>(n->magnitude));
      }
      return J(n->value);
    }
    case JsonKind::Array: {
      if (auto r = enter(); !r) return std::unexpected(r.error());
      J out = J::array();
      while (true) {
        auto more = next_element();
        TOVEL_TRY(more);
        if (!*more) return out;
        auto v = read_generic_as<J>();
        if (!v) return v;
        out.push_back(std::move(*v));
      }
    }
    case JsonKind::Object: {
      if (auto r = enter(); !r) return std::unexpected(r.error());
      J out = J::object();
      while (true) {
        auto key = next_key();
        TOVEL_TRY(key);
        if (!*key) return out;
        auto v = read_generic_as<J>();
        if (!v) return v;
        // Duplicate keys are allowed, and the last value wins.
        out[**key] = std::move(*v);
      }
    }
  }
  return std::unexpected(error("expected value"));
}

// nlohmann::json keeps object keys sorted; use the ordered variant when the source order must
// survive.
JsonResult<nlohmann::json> JsonReader::read_generic() { return read_generic_as<nlohmann::json>(); }

JsonResult<nlohmann::ordered_json> JsonReader::read_generic_ordered() {
  return read_generic_as<nlohmann::ordered_json>();
}

// Call this after the top-level value. The other reads stop right behind their own value, so
// without it the x in "{} x" would go unnoticed.
JsonResult<void> JsonReader::finish() {
  skip_ws();
  if (!at_end()) return std::unexpected(error("trailing characters"));
  return {};
}

}  // namespace tovel::core
