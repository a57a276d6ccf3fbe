#pragma once
// A name from the page that becomes one folder or file under a root (an
// instance id, a save folder). `Invocation::arg` reads it and refuses a name
// that is not plain (core::is_plain_name) at the command's boundary, with the
// answer `Tag::refusal()` gives, so a command body only ever holds checked names.

#include <optional>
#include <string>

#include "tovel/core/json.hpp"
#include "tovel/core/path_scope.hpp"

namespace tovel::core {

template <class Tag>
struct PlainName {
  std::string value;

  // The command's answer for this name, or nothing when it is plain.
  std::optional<OJson> refusal() const {
    if (is_plain_name(value)) return std::nullopt;
    return Tag::refusal();
  }

  bool operator==(const PlainName&) const = default;
};

template <class Tag>
JsonResult<void> read_value(JsonReader& r, PlainName<Tag>& out) {
  return read_value(r, out.value);
}

}  // namespace tovel::core
