#pragma once
// A strict pull reader for JSON text (RFC 8259, UTF-8).
//
// Records are read field by field straight from the text, so every failure can
// name what was wrong and where: "missing field `id` at line 3 column 1".
// Generic values (kept as nlohmann::json) are read through the same reader.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"

namespace tovel::core {

enum class JsonKind { Null, Bool, Number, String, Array, Object };

class JsonReader {
 public:
  static constexpr std::size_t kDefaultMaxDepth = 127;

  explicit JsonReader(std::string_view input, std::size_t max_depth = kDefaultMaxDepth);

  // The kind of the next value; fails at the end of input or on a stray character.
  JsonResult<JsonKind> peek();

  // Consumes a null if one comes next.
  JsonResult<bool> try_null();

  JsonResult<std::string> read_string();
  JsonResult<bool> read_bool();
  JsonResult<std::uint64_t> read_u64(std::string_view expected = "u64");
  JsonResult<std::int64_t> read_i64(std::string_view expected = "i64");
  JsonResult<double> read_f64();

  // Reads an integer and checks it lies in [lo, hi]; `expected` names the type.
  JsonResult<std::int64_t> read_int_in(std::int64_t lo, std::int64_t hi, std::string_view expected);
  JsonResult<std::uint64_t> read_uint_in(std::uint64_t hi, std::string_view expected);

  // Objects: begin_object, then next_key until it gives nothing (the closing
  // brace is consumed then); after a key, exactly one value must be read or skipped.
  JsonResult<void> begin_object(std::string_view expected = "an object");
  JsonResult<std::optional<std::string>> next_key();

  // Arrays: begin_array, then next_element until it answers false.
  JsonResult<void> begin_array(std::string_view expected = "a sequence");
  JsonResult<bool> next_element();

  // Skips one whole value of any depth; skipped values do not count against the depth limit.
  JsonResult<void> skip_value();

  // Reads one value as a generic JSON value (objects keep the later of two equal keys).
  JsonResult<nlohmann::json> read_generic();
  // The same, with object keys kept in the order they came.
  JsonResult<nlohmann::ordered_json> read_generic_ordered();

  // Only white space may remain.
  JsonResult<void> finish();

  // Errors at the reader's current position.
  JsonError error(std::string message) const;
  // "invalid type: <what comes next>, expected <expected>"
  JsonError invalid_type(std::string_view expected);

  std::size_t depth() const { return depth_; }
  // Offset of the reader in the input; after peek(), where the next value starts.
  std::size_t offset() const { return pos_; }

 private:
  struct Number {
    bool integer = false;
    bool negative = false;
    std::uint64_t magnitude = 0;  // valid when integer and it fitted
    bool fits = false;
    double value = 0;
    std::string_view text;
  };

  template <class J>
  JsonResult<J> read_generic_as();
  void skip_ws();
  bool at_end() const { return pos_ >= input_.size(); }
  char cur() const { return input_[pos_]; }
  JsonResult<void> expect_literal(std::string_view word);
  JsonResult<std::string> parse_string();
  JsonResult<void> skip_string();
  JsonResult<Number> parse_number();
  JsonResult<void> enter();
  void advance(std::size_t n = 1);
  JsonError error_at(std::size_t pos, std::string message) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  // Whether the next element/key of the innermost container is its first.
  std::string first_stack_;
};

// Reads a text naming one of an enumeration's values: `parse` turns the text
// into a value and `expected` says which texts it takes.
template <class E, class Parse>
JsonResult<void> read_enum(JsonReader& r, E& out, std::string_view expected, Parse parse) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != JsonKind::String) return std::unexpected(r.invalid_type(expected));
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto value = parse(*text);
  if (!value) return std::unexpected(r.error("unknown variant `" + *text + "`, " + std::string(expected)));
  out = *value;
  return {};
}

// The same for the names of the enum's own table (core/enum_names.hpp).
template <class E>
JsonResult<void> read_enum(JsonReader& r, E& out) {
  static const std::string expected = expected_one_of(enum_names(E{}));
  return read_enum(r, out, expected, parse_enum<E>);
}

// Reads one value of type T from the whole text (defined in tovel/core/json.hpp).
template <class T>
JsonResult<T> parse_json(std::string_view text, std::size_t max_depth = JsonReader::kDefaultMaxDepth);

}  // namespace tovel::core
