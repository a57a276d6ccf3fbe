/*
 * Turns a VersionError into its kind name, its readable text and its JSON record. Io and Json
 * errors carry a detail that becomes the text, while the other two kinds have fixed wording.
 */
#include "tovel/version/error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::version {

std::string_view kind_name(VersionErrorKind kind) {
  switch (kind) {
    case VersionErrorKind::Io: return "Io";
    case VersionErrorKind::Json: return "Json";
    case VersionErrorKind::BadVersionJson: return "BadVersionJson";
    case VersionErrorKind::InvalidMinecraftVersion: return "InvalidMinecraftVersion";
  }
  return "BadVersionJson";
}

std::string VersionError::text() const {
  switch (kind) {
    case VersionErrorKind::Io:
    case VersionErrorKind::Json: return detail;
    case VersionErrorKind::BadVersionJson: return "Bad Version JSON";
    case VersionErrorKind::InvalidMinecraftVersion: return "Invalid Minecraft version";
  }
  return detail;
}

core::OJson to_error_record(const VersionError& error) {
  switch (error.kind) {
    // Only these two kinds put a message in the record; the others are written with the kind
    // alone.
    case VersionErrorKind::Io:
    case VersionErrorKind::Json: return core::error_record(kind_name(error.kind), error.detail);
    default: return core::error_record(kind_name(error.kind));
  }
}

}  // namespace tovel::version
