/*
 * Turns an error's kind into text, either as a bare name or as the prefix of its message. Neither
 * switch has a default, so compilers that warn about unhandled enumerators can point out a newly
 * added kind.
 */
#include "tovel/worldmap/error.hpp"

namespace tovel::worldmap {

std::string_view kind_name(WorldMapError::Kind kind) {
  switch (kind) {
    case WorldMapError::Kind::Io: return "Io";
    case WorldMapError::Kind::Nbt: return "Nbt";
    case WorldMapError::Kind::Region: return "Region";
    case WorldMapError::Kind::Unsupported: return "Unsupported";
    case WorldMapError::Kind::ColorMapping: return "ColorMapping";
    case WorldMapError::Kind::InvalidArgument: return "InvalidArgument";
  }
  return "Io";
}

std::string WorldMapError::display() const {
  switch (kind) {
    case Kind::Io: return "i/o error: " + message;
    case Kind::Nbt: return "invalid NBT data: " + message;
    case Kind::Region: return "region parse error: " + message;
    case Kind::Unsupported: return "unsupported: " + message;
    case Kind::ColorMapping: return "color mapping error: " + message;
    case Kind::InvalidArgument: return "invalid argument: " + message;
  }
  // Reached only by a value outside the enumerators; the text then goes out unprefixed.
  return message;
}

}  // namespace tovel::worldmap
