#pragma once
// The error of every instance operation, and its error record
// {"kind": <name>[, "message": <text>]}.

#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"

namespace tovel::instance {

// Declaration order is part of the interface: the names are the record's `kind`.
enum class InstanceErrorKind { TomlSerialize, Io, InvalidInstanceConfig };

std::string_view error_kind_name(InstanceErrorKind kind);

struct InstanceError {
  InstanceErrorKind kind = InstanceErrorKind::Io;
  // The carried error's own text; empty for InvalidInstanceConfig.
  std::string carried;

  static InstanceError io(const std::error_code& ec);
  static InstanceError toml_serialize(std::string text);
  static InstanceError invalid_config();

  // The display text: the carried text, or "Invalid instance config".
  std::string text() const;

  bool operator==(const InstanceError&) const = default;
};

core::OJson to_error_record(const InstanceError& error);

}  // namespace tovel::instance
