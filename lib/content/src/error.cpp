/*
 * Turns a ContentError into its three outward forms: the kind's fixed name, a readable sentence,
 * and the error record built from the name and, for some kinds, the message. A new kind needs an
 * entry in kind_name and a decision in the other two switches, whose default treats the message as
 * the whole detail.
 */
#include "tovel/content/error.hpp"

#include "tovel/core/error_record.hpp"

namespace tovel::content {

std::string_view kind_name(ContentError::Kind kind) {
  using K = ContentError::Kind;
  switch (kind) {
    case K::NBTPathNotFound: return "NBTPathNotFound";
    case K::IsNotCompound: return "IsNotCompound";
    case K::Io: return "Io";
    case K::NBTParse: return "NBTParse";
    case K::JSONParse: return "JSONParse";
    case K::BadPack: return "BadPack";
    case K::Zip: return "Zip";
    case K::WorldMap: return "WorldMap";
    case K::WorldMapTask: return "WorldMapTask";
    case K::WorldMapPng: return "WorldMapPng";
    case K::NotAModFile: return "NotAModFile";
    case K::ModParseFailed: return "ModParseFailed";
  }
  // Reached only by a value that matches no enumerator, since each case above returns.
  return "Io";
}

std::string ContentError::display() const {
  using K = ContentError::Kind;
  switch (kind) {
    case K::NBTPathNotFound: return "NBT path not found";
    case K::IsNotCompound: return "Is not compound";
    case K::BadPack: return "Bad Pack";
    case K::NotAModFile: return "Not a mod file";
    case K::WorldMapTask: return "World map render task failed: " + message;
    case K::WorldMapPng: return "World map PNG encoding failed: " + message;
    case K::ModParseFailed: return "Failed to parse mod metadata: " + message;
    default: return message;
  }
}

core::OJson to_error_record(const ContentError& error) {
  using K = ContentError::Kind;
  // These four kinds carry their whole meaning in the name, so a message set on them is dropped
  // from the record.
  switch (error.kind) {
    case K::NBTPathNotFound:
    case K::IsNotCompound:
    case K::BadPack:
    case K::NotAModFile: return core::error_record(kind_name(error.kind));
    default: return core::error_record(kind_name(error.kind), error.message);
  }
}

}  // namespace tovel::content
