#pragma once
// The one error type of the world-map library. Every variant carries a text;
// the display form puts a fixed prefix before it.

#include <string>
#include <string_view>
#include <system_error>

namespace tovel::worldmap {

struct WorldMapError {
  enum class Kind { Io, Nbt, Region, Unsupported, ColorMapping, InvalidArgument };

  Kind kind;
  std::string message;
  // For Io: the system's error, so callers can tell "not found" from the rest.
  std::error_code code{};

  static WorldMapError io(std::error_code ec) { return {Kind::Io, ec.message(), ec}; }
  static WorldMapError io(std::string text, std::error_code ec = {}) { return {Kind::Io, std::move(text), ec}; }
  static WorldMapError nbt(std::string text) { return {Kind::Nbt, std::move(text)}; }
  static WorldMapError region(std::string text) { return {Kind::Region, std::move(text)}; }
  static WorldMapError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static WorldMapError color_mapping(std::string text) { return {Kind::ColorMapping, std::move(text)}; }
  static WorldMapError invalid_argument(std::string text) { return {Kind::InvalidArgument, std::move(text)}; }

  std::string display() const;

  bool operator==(const WorldMapError& o) const { return kind == o.kind && message == o.message; }
};

std::string_view kind_name(WorldMapError::Kind kind);

}  // namespace tovel::worldmap
