#pragma once
// A save's world drawn as one PNG tile for the interface.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tovel/content/error.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/worldmap/map_cache.hpp"

namespace tovel::content {

struct WorldMapRequest {
  std::string instance_id;
  std::string folder_name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int32_t> center_x;
  std::optional<std::int32_t> center_z;
  std::optional<std::string> dimension;
  std::optional<bool> water;
  std::optional<bool> shading;
  std::optional<bool> altitude_shading;
};
core::JsonResult<void> read_value(core::JsonReader& r, WorldMapRequest& out);

struct WorldMapResult {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png;  // Base64 with padding
};
void to_json(core::OJson& j, const WorldMapResult& v);

// Bounds of one tile: the interface asks for 64 x 64; a request far beyond
// would take gigabytes before anything is drawn.
inline constexpr std::uint32_t kMaxMapSide = 4096;
inline constexpr std::uint64_t kMaxMapPixels = 4096ull * 1024;

// <instances>/<instance id>/saves/<folder name>
std::filesystem::path save_dir(const std::filesystem::path& instances, const std::string& instance_id,
                               const std::string& folder_name);

std::expected<WorldMapResult, ContentError> render_world_map(worldmap::MapCache& cache,
                                                             const std::filesystem::path& instances,
                                                             const WorldMapRequest& request);

// A region file of a dimension that holds chunks: `rows[z]` has bit x set where chunk (x, z) of the region
// is stored. The map asks only for tiles over stored chunks; everywhere else there is nothing to draw.
struct WorldMapRegion {
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::vector<std::uint32_t> rows;
};
void to_json(core::OJson& j, const WorldMapRegion& v);

// The regions of `dimension` (the overworld when absent) holding at least one chunk, ordered by z then x.
// The world is opened as a tile request opens it, with the same checks and errors.
std::expected<std::vector<WorldMapRegion>, ContentError> world_map_regions(worldmap::MapCache& cache,
                                                                           const std::filesystem::path& instances,
                                                                           const std::string& instance_id,
                                                                           const std::string& folder_name,
                                                                           const std::optional<std::string>& dimension);

}  // namespace tovel::content
