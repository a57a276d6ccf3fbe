/*
 * Reads a record in either JSON shape: anything but an array goes to core::read_record, while an
 * array is matched to the fields by position, each element going to the reader of the field at its
 * index.
 */
#include "defaulted_record.hpp"

#include <fmt/format.h>

namespace tovel::config::detail {

core::JsonResult<void> read_defaulted_record(core::JsonReader& r, std::string_view name,
                                             std::vector<core::Field> fields) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != core::JsonKind::Array) return core::read_record(r, name, std::span<core::Field>(fields));

  if (auto e = r.begin_array(); !e) return e;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      // Ending at element i leaves the fields from i on untouched, so one required field among
      // them fails the read.
      for (std::size_t k = i; k < fields.size(); ++k) {
        if (fields[k].required) {
          return std::unexpected(r.error(
              fmt::format("invalid length {}, expected struct {} with {} elements", i, name, fields.size())));
        }
      }
      return {};
    }
    if (auto e = fields[i].read(r); !e) return e;
  }
  // The loop runs out of fields without having met the end of the array, so one more step is
  // needed to reach it and to refuse a surplus element.
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (*more) {
    return std::unexpected(
        r.error(fmt::format("invalid length, expected struct {} with {} elements", name, fields.size())));
  }
  return {};
}

}  // namespace tovel::config::detail
