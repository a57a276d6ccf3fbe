#pragma once
// Maps a parsed TOML document (toml++) onto records, with the same rules as
// the JSON record layer: keys in any order, unknown keys skipped, a missing
// required key refused, and a record also readable as an array of its values.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/uuid.hpp"

namespace tovel::config {

struct TomlReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line L column C"
  std::string text() const;
};

template <class T>
using TomlResult = std::expected<T, TomlReadError>;

// An error placed at the node it is about.
TomlReadError toml_error(const toml::node& at, std::string message);
// "invalid type: <what the node is>, expected <expected>"
TomlReadError toml_invalid_type(const toml::node& at, std::string_view expected);

// ---- plain values ---------------------------------------------------------------

// A text naming one of an enumeration's values, with the rules of core::read_enum for JSON.
template <class E, class Parse>
TomlResult<void> read_toml_enum(const toml::node& n, E& out, std::string_view expected, Parse parse) {
  const auto* s = n.as_string();
  if (!s) return std::unexpected(toml_invalid_type(n, expected));
  auto value = parse(s->get());
  if (!value) return std::unexpected(toml_error(n, "unknown variant `" + s->get() + "`, " + std::string(expected)));
  out = *value;
  return {};
}

template <class E>
TomlResult<void> read_toml_enum(const toml::node& n, E& out) {
  static const std::string expected = core::expected_one_of(enum_names(E{}));
  return read_toml_enum(n, out, expected, core::parse_enum<E>);
}

TomlResult<void> read_toml(const toml::node& n, bool& out);
TomlResult<void> read_toml(const toml::node& n, std::string& out);
TomlResult<void> read_toml(const toml::node& n, core::Uuid& out);
// An unsigned integer of `max`'s width; `name` appears in messages ("u8").
// The whole unsigned 64-bit range is read, in any TOML integer notation.
TomlResult<std::uint64_t> read_toml_uint(const toml::node& n, std::uint64_t max, std::string_view name);

template <class T>
requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool>) TomlResult<void> read_toml(const toml::node& n, T& out) {
  constexpr std::string_view name = sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
  auto v = read_toml_uint(n, std::numeric_limits<T>::max(), name);
  if (!v) return std::unexpected(v.error());
  out = static_cast<T>(*v);
  return {};
}

// ---- containers, each with an explicit element reader ---------------------------

template <class T>
using TomlReader = std::function<TomlResult<void>(const toml::node&, T&)>;

// The overload set of read_toml for T, as a reader.
template <class T>
TomlReader<T> toml_reader() {
  return [](const toml::node& n, T& out) { return read_toml(n, out); };
}

template <class T>
TomlReader<std::vector<T>> toml_list(TomlReader<T> element) {
  return [element](const toml::node& n, std::vector<T>& out) -> TomlResult<void> {
    const auto* array = n.as_array();
    if (!array) return std::unexpected(toml_invalid_type(n, "a sequence"));
    out.clear();
    for (const auto& item : *array) {
      T value{};
      if (auto e = element(item, value); !e) return e;
      out.push_back(std::move(value));
    }
    return {};
  };
}

// A table of named entries; the entries keep no order.
template <class T>
TomlReader<std::map<std::string, T>> toml_map(TomlReader<T> element) {
  return [element](const toml::node& n, std::map<std::string, T>& out) -> TomlResult<void> {
    const auto* table = n.as_table();
    if (!table) return std::unexpected(toml_invalid_type(n, "a map"));
    out.clear();
    for (const auto& [key, value] : *table) {
      T entry{};
      if (auto e = element(value, entry); !e) return e;
      out[std::string(key.str())] = std::move(entry);
    }
    return {};
  };
}

// TOML has no null: a present key always holds a value.
template <class T>
TomlReader<std::optional<T>> toml_optional(TomlReader<T> inner) {
  return [inner](const toml::node& n, std::optional<T>& out) -> TomlResult<void> {
    T value{};
    if (auto e = inner(n, value); !e) return e;
    out = std::move(value);
    return {};
  };
}

// ---- records ----------------------------------------------------------------------

enum class Presence {
  Required,   // missing: the read fails
  Optional,   // missing: absent; must still be given in the array form
  Defaulted,  // missing: keeps the value already there; may be left off the end of the array form
};

struct TomlField {
  std::string_view name;
  Presence presence;
  std::function<TomlResult<void>(const toml::node&)> read;
};

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

// Required, or Optional for a std::optional target.
template <class T>
TomlField toml_field(std::string_view name, T& target, TomlReader<T> reader) {
  return TomlField{name, is_std_optional<T>::value ? Presence::Optional : Presence::Required,
                   [&target, reader](const toml::node& n) { return reader(n, target); }};
}

template <class T>
TomlField toml_field_or_default(std::string_view name, T& target, TomlReader<T> reader) {
  return TomlField{name, Presence::Defaulted, [&target, reader](const toml::node& n) { return reader(n, target); }};
}

// Reads a record from a table or from an array of its values in field order.
// `name` appears in messages ("struct Config").
TomlResult<void> read_toml_record(const toml::node& n, std::string_view name, std::vector<TomlField> fields);

// Parses a whole document; syntax errors carry the parser's text and position.
// toml++ holds integers as signed 64-bit values and refuses larger ones; an
// unsigned one above that range (up to 18446744073709551615) is read here and
// kept on its node as the same 64 bits, marked with kUnsignedAboveInt64.
TomlResult<toml::table> parse_toml(std::string_view text);

// toml++'s value flags are open to flags of the user's own.
inline constexpr auto kUnsignedAboveInt64 = static_cast<toml::value_flags>(0x100);

}  // namespace tovel::config
