#pragma once
// The JSON form of the configuration records, walked from their field lists.
// Missing keys keep their defaults in both JSON shapes of a record: an object,
// or an array of its values that may stop early.

#include <string_view>
#include <vector>

#include "config_fields.hpp"
#include "tovel/core/json.hpp"

namespace tovel::config::detail {

// As core::read_record, except that a record given as an array may stop early
// when every field left out is one without a required value.
core::JsonResult<void> read_defaulted_record(core::JsonReader& r, std::string_view name,
                                             std::vector<core::Field> fields);

struct JsonFieldCollector {
  std::vector<core::Field>& fields;

  template <class T>
  void operator()(std::string_view name, T& member) {
    fields.push_back(core::field_or_default(name, member));
  }
  template <class T>
  void required(std::string_view name, T& member) {
    fields.push_back(core::field(name, member));
  }
};

template <ConfigRecord R>
core::JsonResult<void> read_config_record(core::JsonReader& r, R& record) {
  std::vector<core::Field> fields;
  for_each_field(record, JsonFieldCollector{fields});
  return read_defaulted_record(r, record_name<R>, std::move(fields));
}

struct JsonFieldWriter {
  core::OJson& j;

  template <class T>
  void operator()(std::string_view name, const T& member) {
    j[std::string(name)] = member;
  }
  template <class T>
  void required(std::string_view name, const T& member) {
    (*this)(name, member);
  }
};

template <ConfigRecord R>
void write_config_record(core::OJson& j, const R& record) {
  j = core::OJson::object();
  for_each_field(record, JsonFieldWriter{j});
}

}  // namespace tovel::config::detail
