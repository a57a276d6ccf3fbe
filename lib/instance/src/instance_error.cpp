/*
 * Builds instance errors and renders them as plain text or as a record made of a kind name and,
 * where there is one, the carried message.
 */
#include "tovel/instance/instance_error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::instance {

std::string_view error_kind_name(InstanceErrorKind kind) {
  switch (kind) {
    case InstanceErrorKind::TomlSerialize: return "TomlSerialize";
    case InstanceErrorKind::Io: return "Io";
    case InstanceErrorKind::InvalidInstanceConfig: return "InvalidInstanceConfig";
  }
  // Reached only by a value outside the listed enumerators.
  return "Io";
}

InstanceError InstanceError::io(const std::error_code& ec) { return {InstanceErrorKind::Io, ec.message()}; }

InstanceError InstanceError::toml_serialize(std::string text) {
  return {InstanceErrorKind::TomlSerialize, std::move(text)};
}

InstanceError InstanceError::invalid_config() { return {InstanceErrorKind::InvalidInstanceConfig, {}}; }

std::string InstanceError::text() const {
  // This kind is built with an empty carried text, so its wording is fixed here.
  if (kind == InstanceErrorKind::InvalidInstanceConfig) return "Invalid instance config";
  return carried;
}

core::OJson to_error_record(const InstanceError& error) {
  // For the same reason its record has no message argument.
  if (error.kind == InstanceErrorKind::InvalidInstanceConfig) return core::error_record(error_kind_name(error.kind));
  return core::error_record(error_kind_name(error.kind), error.carried);
}

}  // namespace tovel::instance
