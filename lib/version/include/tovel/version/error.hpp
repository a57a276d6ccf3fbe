#pragma once
// The version model's error, wrapped by the install and launch errors.

#include <array>
#include <string>

#include "tovel/core/error.hpp"

namespace tovel::version {

enum class VersionErrorKind { Io, Json, BadVersionJson, InvalidMinecraftVersion };

inline constexpr std::array<core::KindRow<VersionErrorKind>, 4> kVersionErrorKinds{{
    {VersionErrorKind::Io, "Io", true, ""},
    {VersionErrorKind::Json, "Json", true, ""},
    {VersionErrorKind::BadVersionJson, "BadVersionJson", false, "Bad Version JSON"},
    {VersionErrorKind::InvalidMinecraftVersion, "InvalidMinecraftVersion", false, "Invalid Minecraft version"},
}};
constexpr const auto& kind_rows(VersionErrorKind) { return kVersionErrorKinds; }

using core::kind_name;
using core::to_error_record;

// The carried value is the I/O error's own text (Io) or the JSON reader's text (Json).
struct VersionError : core::Error<VersionErrorKind, VersionErrorKind::BadVersionJson> {
  static VersionError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static VersionError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static VersionError bad_version_json() { return {Kind::BadVersionJson, {}}; }
  static VersionError invalid_minecraft_version() { return {Kind::InvalidMinecraftVersion, {}}; }

  std::string text() const { return display(); }
};

}  // namespace tovel::version
