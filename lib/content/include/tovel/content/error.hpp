#pragma once
// The one error of the content area: what every content command answers with.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/error.hpp"
#include "tovel/worldmap/error.hpp"

namespace tovel::content {

// Declared in the order the interface knows them; the names are its kinds.
enum class ContentErrorKind {
  NBTPathNotFound,
  IsNotCompound,
  Io,
  NBTParse,
  JSONParse,
  BadPack,
  Zip,
  WorldMap,
  WorldMapTask,
  WorldMapPng,
  NotAModFile,
  ModParseFailed,
};

// The record's message is the carried text without the display's prefix.
inline constexpr std::array<core::KindRow<ContentErrorKind>, 12> kContentErrorKinds{{
    {ContentErrorKind::NBTPathNotFound, "NBTPathNotFound", false, "NBT path not found"},
    {ContentErrorKind::IsNotCompound, "IsNotCompound", false, "Is not compound"},
    {ContentErrorKind::Io, "Io", true, ""},
    {ContentErrorKind::NBTParse, "NBTParse", true, ""},
    {ContentErrorKind::JSONParse, "JSONParse", true, ""},
    {ContentErrorKind::BadPack, "BadPack", false, "Bad Pack"},
    {ContentErrorKind::Zip, "Zip", true, ""},
    {ContentErrorKind::WorldMap, "WorldMap", true, ""},
    {ContentErrorKind::WorldMapTask, "WorldMapTask", true, "World map render task failed: {}"},
    {ContentErrorKind::WorldMapPng, "WorldMapPng", true, "World map PNG encoding failed: {}"},
    {ContentErrorKind::NotAModFile, "NotAModFile", false, "Not a mod file"},
    {ContentErrorKind::ModParseFailed, "ModParseFailed", true, "Failed to parse mod metadata: {}"},
}};
constexpr const auto& kind_rows(ContentErrorKind) { return kContentErrorKinds; }

using core::kind_name;
using core::to_error_record;

// The one error of the content area: what every content command answers with.
struct ContentError : core::Error<ContentErrorKind> {
  std::optional<worldmap::WorldMapError> world_map;

  static ContentError from(worldmap::WorldMapError e) {
    std::string text = e.display();
    return {Kind::WorldMap, std::move(text), std::move(e)};
  }
  static ContentError io(const std::error_code& ec) { return {Kind::Io, ec.message(), {}}; }
  // A name from the page that may not become a path.
  static ContentError invalid_input(std::string_view what) {
    return {Kind::Io, "invalid input: " + std::string(what), {}};
  }
  static ContentError world_map_task(std::string text) { return {Kind::WorldMapTask, std::move(text), {}}; }
  static ContentError world_map_png(std::string text) { return {Kind::WorldMapPng, std::move(text), {}}; }
};

}  // namespace tovel::content
