#pragma once
// The error of every instance operation, and its error record
// {"kind": <name>[, "message": <text>]}.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"

namespace tovel::instance {

// Declaration order is part of the interface: the names are the record's `kind`.
enum class InstanceErrorKind { TomlSerialize, Io, InvalidInstanceConfig };

inline constexpr std::array<core::KindRow<InstanceErrorKind>, 3> kInstanceErrorKinds{{
    {InstanceErrorKind::TomlSerialize, "TomlSerialize", true, ""},
    {InstanceErrorKind::Io, "Io", true, ""},
    {InstanceErrorKind::InvalidInstanceConfig, "InvalidInstanceConfig", false, "Invalid instance config"},
}};
constexpr const auto& kind_rows(InstanceErrorKind) { return kInstanceErrorKinds; }

using core::kind_name;
using core::to_error_record;

// The carried value is the carried error's own text.
struct InstanceError : core::Error<InstanceErrorKind, InstanceErrorKind::Io> {
  static InstanceError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static InstanceError toml_serialize(std::string text) { return {Kind::TomlSerialize, std::move(text)}; }
  static InstanceError invalid_config() { return {Kind::InvalidInstanceConfig, {}}; }

  std::string text() const { return display(); }
};

}  // namespace tovel::instance
