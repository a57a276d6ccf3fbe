/*
 * Reads fixed-shape records through JsonReader and writes JSON values back to text. A record may
 * arrive as an object, matched by field name, or as an array, matched by position; in both cases
 * each Field's read callback consumes its own value from the shared reader. The dump functions
 * differ in layout and in how they treat strings that are not valid UTF-8.
 */
#include "tovel/core/json.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tovel/core/error.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::core {

namespace {

// Elements are matched to fields in order, so the order of the span is part of the stored format.
JsonResult<void> read_record_array(JsonReader& r, std::string_view name, std::span<Field> fields, RecordForm form) {
  if (auto e = r.begin_array(); !e) return e;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = r.next_element();
    TOVEL_TRY(more);
    if (!*more) {
      // The array ended before field i. With three fields, the last one optional, and two
      // elements, i is 2: ArrayMayStopEarly accepts this, while Complete reports invalid length 2.
      // next_element has already consumed the closing bracket, so success can return at once.
      bool complete = form == RecordForm::ArrayMayStopEarly &&
                      std::none_of(fields.begin() + i, fields.end(), [](const Field& f) { return f.required; });
      if (complete) return {};
      return std::unexpected(
          r.error(fmt::format("invalid length {}, expected struct {} with {} elements", i, name, fields.size())));
    }
    if (auto e = fields[i].read(r); !e) return e;
  }
  auto more = r.next_element();
  TOVEL_TRY(more);
  if (*more) {
    // The two forms have always worded this differently; readers of stored
    // messages may match either.
    std::string_view what = form == RecordForm::Complete ? "trailing elements:" : "invalid length,";
    return std::unexpected(r.error(fmt::format("{} expected struct {} with {} elements", what, name, fields.size())));
  }
  return {};
}

}  // namespace

// The form argument affects only arrays. Objects may leave out fields that are not required,
// whichever form is given.
JsonResult<void> read_record(JsonReader& r, std::string_view name, std::span<Field> fields, RecordForm form) {
  auto kind = r.peek();
  TOVEL_TRY(kind);
  if (*kind == JsonKind::Array) return read_record_array(r, name, fields, form);
  if (*kind != JsonKind::Object) return std::unexpected(r.invalid_type(fmt::format("struct {}", name)));

  if (auto e = r.begin_object(); !e) return e;
  std::vector<bool> seen(fields.size(), false);
  while (true) {
    auto key = r.next_key();
    TOVEL_TRY(key);
    if (!*key) break;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != **key) ++i;
    if (i == fields.size()) {
      // Unknown keys are tolerated, but their values must still be well-formed JSON.
      if (auto e = r.skip_value(); !e) return e;
      continue;
    }
    // A repeated known field is an error, checked before its callback could run a second time.
    if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", fields[i].name)));
    seen[i] = true;
    if (auto e = fields[i].read(r); !e) return e;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required) {
      return std::unexpected(r.error(fmt::format("missing field `{}`", fields[i].name)));
    }
  }
  return {};
}

std::string dump_pretty(const OJson& value) {
  // Indents by two spaces and leaves non-ASCII text unescaped. The strict handler throws
  // type_error on invalid UTF-8.
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

std::string dump_compact(const OJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

namespace {
// Rebuilds the value with every string and object key passed through utf8_lossy; numbers, booleans
// and null are returned as they are.
OJson repaired(const OJson& value) {
  if (value.is_string()) return utf8_lossy(value.get_ref<const std::string&>());
  if (value.is_array()) {
    OJson out = OJson::array();
    for (const auto& v : value) out.push_back(repaired(v));
    return out;
  }
  if (value.is_object()) {
    OJson out = OJson::object();
    // If two keys become equal after repair, the later value replaces the earlier one.
    for (const auto& [k, v] : value.items()) out[utf8_lossy(k)] = repaired(v);
    return out;
  }
  return value;
}
}  // namespace

// Tries the strict dump first, so the repaired copy is built only for values that need it.
std::string dump_lossy(const OJson& value) {
  try {
    return dump_compact(value);
  } catch (const OJson::type_error&) {
    return dump_compact(repaired(value));
  }
}

}  // namespace tovel::core
