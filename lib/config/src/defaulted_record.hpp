#pragma once
// Records of the configuration take their defaults for whatever is missing,
// in both of their JSON shapes.

#include <initializer_list>
#include <string_view>

#include "tovel/core/json.hpp"

namespace tovel::config::detail {

// As core::read_record, except that a record given as an array may stop early
// when every field left out is one without a required value.
core::JsonResult<void> read_defaulted_record(core::JsonReader& r, std::string_view name,
                                             std::initializer_list<core::Field> fields);

}  // namespace tovel::config::detail
