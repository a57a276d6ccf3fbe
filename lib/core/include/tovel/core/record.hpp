#pragma once
// Records whose fields are listed once.
//
// A record type R names itself with a `RecordTraits<R>` specialisation and
// lists its fields, in declaration order, in a `for_each_field` found by
// argument-dependent lookup:
//
//   template <core::RecordOf<Skin> C, class V>
//   void for_each_field(C& c, V&& v) { v("id", c.id); v("textureKey", c.texture_key); }
//
// A visitor is called as v(name, member) for an ordinary field and as
// v.required(name, member) for one that must always be given; a list may hand
// an ordinary field one more argument of its own (the readers and writers here
// pass it over unless it is one of the field rules below). Every reader and
// writer of the record (JSON here, TOML in the configuration library, the
// page's types written by ui/tools/records_ts.cpp) walks that one list, so a
// key is spelled in one place only.
//
// A record that is only written may hand its visitor values instead of
// members (`v("totalBytes", c.total_bytes().load())`).

#include <concepts>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json.hpp"

namespace tovel::core {

// What reading does with a key that is missing from a record.
enum class MissingKeys {
  Refused,       // an ordinary field must be given unless it is a std::optional
  KeepDefaults,  // an ordinary field keeps the value it has; the array form may stop early
};

// Specialised for each record, through TOVEL_RECORD below: `name` (as messages
// show it, "struct <name>"), `type_name` (the type's own name, as the page's
// types name it), `missing` and `form`. A record private to one source file
// names itself beside its type with TOVEL_LOCAL_RECORD instead.
template <class R>
struct RecordTraits;

template <class R>
requires requires(const R* r) { tovel_record_traits(r); }
struct RecordTraits<R> : decltype(tovel_record_traits(static_cast<const R*>(nullptr))) {};

// What reading does with a record's missing keys and which forms it takes; the
// form follows `Missing` unless given.
template <MissingKeys Missing,
          RecordForm Form = Missing == MissingKeys::KeepDefaults ? RecordForm::ArrayMayStopEarly : RecordForm::Complete>
struct RecordRules {
  static constexpr MissingKeys missing = Missing;
  static constexpr RecordForm form = Form;
};

// Declares the record NS::R, named as spelled, with its RecordRules arguments:
//   namespace tovel::core { TOVEL_RECORD(account, Skin, MissingKeys::Refused) }
#define TOVEL_RECORD(NS, R, ...) TOVEL_RECORD_NAMED(NS, R, #R, __VA_ARGS__)

// The same, for a record whose messages call it by another name (the name a
// service's own format gives it).
#define TOVEL_RECORD_NAMED(NS, R, NAME, ...)              \
  template <>                                             \
  struct RecordTraits<NS::R> : RecordRules<__VA_ARGS__> { \
    static constexpr std::string_view name = NAME;        \
    static constexpr std::string_view type_name = #R;     \
  };

// Declares the record R of the namespace it stands in (an unnamed one too),
// named as spelled or as NAME:
//   namespace { struct Answer {...}; TOVEL_LOCAL_RECORD(Answer, core::MissingKeys::Refused) }
#define TOVEL_LOCAL_RECORD(R, ...) TOVEL_LOCAL_RECORD_NAMED(R, #R, __VA_ARGS__)
#define TOVEL_LOCAL_RECORD_NAMED(R, NAME, ...)                       \
  struct R##RecordTraits : ::tovel::core::RecordRules<__VA_ARGS__> { \
    static constexpr std::string_view name = NAME;                   \
    static constexpr std::string_view type_name = #R;                \
  };                                                                 \
  [[maybe_unused]] constexpr R##RecordTraits tovel_record_traits(const R*) { return {}; }

// Defines the JSON reader and writer of a record (or one of them) from its
// field list, in the record's own namespace where ADL finds them.
#define TOVEL_RECORD_JSON_READER(R)                                                \
  ::tovel::core::JsonResult<void> read_value(::tovel::core::JsonReader& r, R& v) { \
    return ::tovel::core::read_record_fields(r, v);                                \
  }
#define TOVEL_RECORD_JSON_WRITER(R) \
  void to_json(::tovel::core::OJson& j, const R& v) { ::tovel::core::write_record_fields(j, v); }
#define TOVEL_RECORD_JSON(R)  \
  TOVEL_RECORD_JSON_READER(R) \
  TOVEL_RECORD_JSON_WRITER(R)

// Field rules, handed to a field as its extra argument.
//
// An absent std::optional is left out of the written object instead of being
// written as null (reading takes a missing key or null alike).
struct OmittedWhenAbsent {};
inline constexpr OmittedWhenAbsent omitted_when_absent{};

template <class... Extra>
constexpr bool omitted_when_absent_in = (std::same_as<Extra, OmittedWhenAbsent> || ...);

// The containers a field may be, beside std::optional (json.hpp), for the
// readers and writers that walk the lists.
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool is_vector_v = is_vector<T>::value;
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
inline constexpr bool is_string_map_v = is_string_map<T>::value;

template <class R>
concept Record = requires {
  { RecordTraits<std::remove_const_t<R>>::name } -> std::convertible_to<std::string_view>;
};

template <class C, class R>
concept RecordOf = std::same_as<std::remove_const_t<C>, R>;

template <Record R>
constexpr std::string_view record_name = RecordTraits<std::remove_const_t<R>>::name;

template <Record R>
constexpr MissingKeys record_missing_keys = RecordTraits<std::remove_const_t<R>>::missing;

namespace detail {

// A path is held as its text.
inline Field path_field(std::string_view name, bool required, std::filesystem::path& target) {
  return Field{name, required, [&target](JsonReader& r) -> JsonResult<void> {
                 std::string text;
                 if (auto e = read_value(r, text); !e) return e;
                 target = std::move(text);
                 return {};
               }};
}

// Single-precision lists are read as JSON numbers and written in each float's
// shortest decimal form (0.1f stays 0.1, not 0.10000000149011612).
inline Field float_list_field(std::string_view name, bool required, std::vector<float>& target) {
  return Field{name, required, [&target](JsonReader& r) -> JsonResult<void> {
                 std::vector<double> values;
                 if (auto e = read_value(r, values); !e) return e;
                 target.assign(values.begin(), values.end());
                 return {};
               }};
}

OJson float_list_json(const std::vector<float>& values);

template <MissingKeys Missing>
struct JsonFieldCollector {
  std::vector<Field>& fields;

  template <class T, class... Extra>
  void operator()(std::string_view name, T& member, const Extra&...) {
    if constexpr (std::same_as<T, std::filesystem::path>) {
      fields.push_back(path_field(name, Missing == MissingKeys::Refused, member));
    } else if constexpr (std::same_as<T, std::vector<float>>) {
      fields.push_back(float_list_field(name, Missing == MissingKeys::Refused, member));
    } else if constexpr (Missing == MissingKeys::KeepDefaults) {
      fields.push_back(field_or_default(name, member));
    } else {
      fields.push_back(field(name, member));
    }
  }
  template <class T>
  void required(std::string_view name, T& member) {
    fields.push_back(field(name, member));
  }
};

struct JsonFieldWriter {
  OJson& j;

  template <class T, class... Extra>
  void operator()(std::string_view name, const T& member, const Extra&...) {
    if constexpr (omitted_when_absent_in<Extra...>) {
      static_assert(is_optional_v<T>, "only an optional field can be left out");
      if (!member) return;
    }
    if constexpr (std::same_as<T, std::vector<float>>) {
      j[std::string(name)] = float_list_json(member);
    } else {
      j[std::string(name)] = member;
    }
  }
  template <class T>
  void required(std::string_view name, const T& member) {
    (*this)(name, member);
  }
};

}  // namespace detail

// The record's fields for read_record, in order, reading into `record`.
template <Record R>
std::vector<Field> record_fields(R& record) {
  std::vector<Field> fields;
  for_each_field(record, detail::JsonFieldCollector<record_missing_keys<R>>{fields});
  return fields;
}

template <Record R>
constexpr RecordForm record_form = RecordTraits<std::remove_const_t<R>>::form;

// Reads a record from its JSON object or array form.
template <Record R>
JsonResult<void> read_record_fields(JsonReader& r, R& record) {
  auto fields = record_fields(record);
  return read_record(r, record_name<R>, std::span<Field>(fields), record_form<R>);
}

// Writes a record as an object with its keys in field order.
template <Record R>
void write_record_fields(OJson& j, const R& record) {
  j = OJson::object();
  for_each_field(record, detail::JsonFieldWriter{j});
}

// A record written as one of several shapes told apart by a tag, an
// enumeration written by its name (core/enum_names.hpp):
//   {"<tag>": <name>} or {"<tag>": <name>, "<payload>": <value>}
// Its one list, a `for_each_variant` found by argument-dependent lookup, names
// the two keys with the tag's member, then every value of the tag once, with
// the member written as its payload where it has one:
//
//   template <core::RecordOf<InstallEvent> C, class V>
//   void for_each_variant(C& c, V&& v) {
//     v.keys("job", c.job, "progress");
//     v.bare(Job::Prepare);
//     v.carrying(Job::InstallGame, c.download);
//   }
//
// An absent std::optional payload is left out. The writer below and the
// page's types (the union of the shapes) both walk the list.
namespace detail {

struct VariantWriter {
  OJson& j;
  std::size_t tag = 0;
  std::string_view payload;

  template <class E>
  void keys(std::string_view tag_key, E value, std::string_view payload_key) {
    j[std::string(tag_key)] = enum_name(value);
    tag = static_cast<std::size_t>(value);
    payload = payload_key;
  }
  template <class E>
  void bare(E) {}
  template <class E, class T>
  void carrying(E when, const T& member) {
    if (static_cast<std::size_t>(when) != tag) return;
    if constexpr (is_optional_v<T>) {
      if (member) j[std::string(payload)] = *member;
    } else {
      j[std::string(payload)] = member;
    }
  }
};

}  // namespace detail

template <Record R>
void write_variant_fields(OJson& j, const R& record) {
  j = OJson::object();
  for_each_variant(record, detail::VariantWriter{j});
}

#define TOVEL_RECORD_VARIANT_WRITER(R) \
  void to_json(::tovel::core::OJson& j, const R& v) { ::tovel::core::write_variant_fields(j, v); }

}  // namespace tovel::core
