#pragma once
// The one error type of the world-map library. Every variant carries a text;
// the display form puts a fixed prefix before it.

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"

namespace tovel::worldmap {

enum class WorldMapErrorKind { Io, Nbt, Region, Unsupported, ColorMapping, InvalidArgument };

inline constexpr std::array<core::KindRow<WorldMapErrorKind>, 6> kWorldMapErrorKinds{{
    {WorldMapErrorKind::Io, "Io", true, "i/o error: {}"},
    {WorldMapErrorKind::Nbt, "Nbt", true, "invalid NBT data: {}"},
    {WorldMapErrorKind::Region, "Region", true, "region parse error: {}"},
    {WorldMapErrorKind::Unsupported, "Unsupported", true, "unsupported: {}"},
    {WorldMapErrorKind::ColorMapping, "ColorMapping", true, "color mapping error: {}"},
    {WorldMapErrorKind::InvalidArgument, "InvalidArgument", true, "invalid argument: {}"},
}};
constexpr const auto& kind_rows(WorldMapErrorKind) { return kWorldMapErrorKinds; }

using core::kind_name;

struct WorldMapError : core::Error<WorldMapErrorKind> {
  // For Io: the system's error, so callers can tell "not found" from the rest.
  std::error_code code{};

  static WorldMapError io(std::error_code ec) { return {Kind::Io, ec.message(), ec}; }
  static WorldMapError io(std::string text, std::error_code ec = {}) { return {Kind::Io, std::move(text), ec}; }
  static WorldMapError nbt(std::string text) { return {Kind::Nbt, std::move(text)}; }
  static WorldMapError region(std::string text) { return {Kind::Region, std::move(text)}; }
  static WorldMapError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static WorldMapError color_mapping(std::string text) { return {Kind::ColorMapping, std::move(text)}; }
  static WorldMapError invalid_argument(std::string text) { return {Kind::InvalidArgument, std::move(text)}; }

  bool operator==(const WorldMapError& o) const { return kind == o.kind && message == o.message; }
};

}  // namespace tovel::worldmap
