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
// pass it over). Every reader and writer of the record (JSON here, TOML in the
// configuration library) walks that one list, so a key is spelled in one place only.

#include <concepts>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tovel/core/json.hpp"

namespace tovel::core {

// What reading does with a key that is missing from a record.
enum class MissingKeys {
  Refused,       // an ordinary field must be given unless it is a std::optional
  KeepDefaults,  // an ordinary field keeps the value it has; the array form may stop early
};

// Specialised for each record, through TOVEL_RECORD below: `name` (as messages
// show it, "struct <name>"), `missing` and `form`.
template <class R>
struct RecordTraits;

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
#define TOVEL_RECORD(NS, R, ...)                          \
  template <>                                             \
  struct RecordTraits<NS::R> : RecordRules<__VA_ARGS__> { \
    static constexpr std::string_view name = #R;          \
  };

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

template <MissingKeys Missing>
struct JsonFieldCollector {
  std::vector<Field>& fields;

  template <class T, class... Extra>
  void operator()(std::string_view name, T& member, const Extra&...) {
    if constexpr (Missing == MissingKeys::KeepDefaults) {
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
    j[std::string(name)] = member;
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

}  // namespace tovel::core
