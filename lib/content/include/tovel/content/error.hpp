#pragma once
// The one error of the content area: what every content command answers with.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/core/json.hpp"
#include "tovel/worldmap/error.hpp"

namespace tovel::content {

struct ContentError {
  // Declared in the order the interface knows them; the names are its kinds.
  enum class Kind {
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

  Kind kind;
  std::string message;  // the carried text; empty for the variants that carry nothing
  std::optional<worldmap::WorldMapError> world_map;

  static ContentError from(worldmap::WorldMapError e) {
    std::string text = e.display();
    return {Kind::WorldMap, std::move(text), std::move(e)};
  }
  static ContentError io(const std::error_code& ec) { return {Kind::Io, ec.message(), {}}; }
  // A name from the page that may not become a path.
  static ContentError invalid_input(std::string_view what) { return {Kind::Io, "invalid input: " + std::string(what), {}}; }
  static ContentError world_map_task(std::string text) { return {Kind::WorldMapTask, std::move(text), {}}; }
  static ContentError world_map_png(std::string text) { return {Kind::WorldMapPng, std::move(text), {}}; }

  // The sentence shown or logged for this error.
  std::string display() const;
};

std::string_view kind_name(ContentError::Kind kind);

// {"kind": ...[, "message": ...]}: the message is the carried text without the display's prefix.
core::OJson to_error_record(const ContentError& error);

}  // namespace tovel::content
