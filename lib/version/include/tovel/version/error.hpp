#pragma once
// The version model's error, wrapped by the install and launch errors.

#include <string>

#include "tovel/core/json.hpp"

namespace tovel::version {

enum class VersionErrorKind { Io, Json, BadVersionJson, InvalidMinecraftVersion };

struct VersionError {
  VersionErrorKind kind = VersionErrorKind::BadVersionJson;
  // The carried text: the I/O error's own text (Io) or the JSON reader's text (Json).
  std::string detail;

  static VersionError io(std::string text) { return {VersionErrorKind::Io, std::move(text)}; }
  static VersionError json(std::string text) { return {VersionErrorKind::Json, std::move(text)}; }
  static VersionError bad_version_json() { return {VersionErrorKind::BadVersionJson, {}}; }
  static VersionError invalid_minecraft_version() {
    return {VersionErrorKind::InvalidMinecraftVersion, {}};
  }

  // "Bad Version JSON", "Invalid Minecraft version", or the carried text.
  std::string text() const;

  bool operator==(const VersionError&) const = default;
};

std::string_view kind_name(VersionErrorKind kind);

// {"kind": "Io", "message": <text>}, {"kind": "BadVersionJson"}, ...
core::OJson to_error_record(const VersionError& error);

}  // namespace tovel::version
