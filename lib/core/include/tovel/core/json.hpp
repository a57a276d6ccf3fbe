#pragma once
// The one JSON record layer of the launcher.
//
// Reading: `read_value(JsonReader&, T&)` is overloaded for the plain types here
// and, by each module, for its own records (found by argument-dependent lookup).
// A record reader lists its fields with `field(...)` and hands them to
// `read_record`, which takes the record as an object (unknown keys skipped,
// repeated keys refused, missing required keys refused) or as an array of its
// values in declaration order.
//
// Writing: records define `to_json(nlohmann::ordered_json&, const T&)` and put
// their keys in declaration order; absent optional values are written as null.

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "tovel/core/json_fwd.hpp"
#include "tovel/core/json_reader.hpp"

namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& v) {
    if (v) {
      j = *v;
    } else {
      j = nullptr;
    }
  }
};
}  // namespace nlohmann

namespace tovel::core {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// ---- plain values ----------------------------------------------------------

inline JsonResult<void> read_value(JsonReader& r, std::string& out) {
  auto v = r.read_string();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

inline JsonResult<void> read_value(JsonReader& r, bool& out) {
  auto v = r.read_bool();
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

template <std::integral T>
requires(!std::same_as<T, bool>) JsonResult<void> read_value(JsonReader& r, T& out) {
  constexpr std::string_view name = [] {
    if constexpr (std::is_same_v<T, std::uint8_t>)
      return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
      return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>)
      return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
      return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return "i32";
    else
      return "i64";
  }();
  if constexpr (std::is_unsigned_v<T>) {
    auto v = r.read_uint_in(std::numeric_limits<T>::max(), name);
    if (!v) return std::unexpected(v.error());
    out = static_cast<T>(*v);
  } else {
    auto v = r.read_int_in(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
    if (!v) return std::unexpected(v.error());
    out = static_cast<T>(*v);
  }
  return {};
}

inline JsonResult<void> read_value(JsonReader& r, double& out) {
  auto v = r.read_f64();
  if (!v) return std::unexpected(v.error());
  out = *v;
  return {};
}

inline JsonResult<void> read_value(JsonReader& r, Json& out) {
  auto v = r.read_generic();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

inline JsonResult<void> read_value(JsonReader& r, OJson& out) {
  auto v = r.read_generic_ordered();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

// ---- containers ------------------------------------------------------------

// Declared first so that containers of containers find each other.
template <class T>
JsonResult<void> read_value(JsonReader& r, std::optional<T>& out);
template <class T>
JsonResult<void> read_value(JsonReader& r, std::vector<T>& out);
template <class T>
JsonResult<void> read_value(JsonReader& r, std::map<std::string, T>& out);
template <class T>
JsonResult<void> read_value(JsonReader& r, std::unordered_map<std::string, T>& out);

template <class T>
JsonResult<void> read_value(JsonReader& r, std::optional<T>& out) {
  auto null = r.try_null();
  if (!null) return std::unexpected(null.error());
  if (*null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto e = read_value(r, value); !e) return e;
  out = std::move(value);
  return {};
}

template <class T>
JsonResult<void> read_value(JsonReader& r, std::vector<T>& out) {
  if (auto e = r.begin_array(); !e) return e;
  out.clear();
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    T value{};
    if (auto e = read_value(r, value); !e) return e;
    out.push_back(std::move(value));
  }
}

// Maps: a member name that occurs twice keeps the later value.
template <class Map>
JsonResult<void> read_map(JsonReader& r, Map& out) {
  if (auto e = r.begin_object("a map"); !e) return e;
  out.clear();
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    typename Map::mapped_type value{};
    if (auto e = read_value(r, value); !e) return e;
    out[std::move(**key)] = std::move(value);
  }
}

template <class T>
JsonResult<void> read_value(JsonReader& r, std::map<std::string, T>& out) {
  return read_map(r, out);
}

template <class T>
JsonResult<void> read_value(JsonReader& r, std::unordered_map<std::string, T>& out) {
  return read_map(r, out);
}

// ---- records -----------------------------------------------------------------

// One field of a record being read.
struct Field {
  std::string_view name;
  bool required = true;
  std::function<JsonResult<void>(JsonReader&)> read;
};

// A field whose absence is refused unless it is a std::optional.
template <class T>
Field field(std::string_view name, T& target) {
  return Field{name, !is_optional_v<T>, [&target](JsonReader& r) { return read_value(r, target); }};
}

// A field that keeps the value already in `target` when its key is missing.
template <class T>
Field field_or_default(std::string_view name, T& target) {
  return Field{name, false, [&target](JsonReader& r) { return read_value(r, target); }};
}

// How the array form of a record may be shortened.
enum class RecordForm {
  Complete,           // every field's value is given
  ArrayMayStopEarly,  // the array may end once only fields that are not required are left
};

// Reads a record given as an object or as an array of its values.
// `name` appears in messages ("struct Version").
JsonResult<void> read_record(JsonReader& r, std::string_view name, std::span<Field> fields,
                             RecordForm form = RecordForm::Complete);

inline JsonResult<void> read_record(JsonReader& r, std::string_view name, std::initializer_list<Field> fields) {
  std::vector<Field> list(fields);
  return read_record(r, name, std::span<Field>(list));
}

// ---- whole documents -----------------------------------------------------------

// Reads one value of type T from the whole text; only white space may follow it.
template <class T>
JsonResult<T> parse_json(std::string_view text, std::size_t max_depth) {
  JsonReader r(text, max_depth);
  T value{};
  if (auto e = read_value(r, value); !e) return std::unexpected(e.error());
  if (auto e = r.finish(); !e) return std::unexpected(e.error());
  return value;
}

// Indented with two spaces, non-ASCII kept as it is.
std::string dump_pretty(const OJson& value);
// Compact, non-ASCII kept as it is.
std::string dump_compact(const OJson& value);
// Compact, each broken UTF-8 piece of a key or string replaced by U+FFFD. For
// what leaves the process (answers, events, log records): outside text may
// not be UTF-8, and a throw there would cross a GLib or HTTP callback.
std::string dump_lossy(const OJson& value);

}  // namespace tovel::core
