#include "tovel/content/world_map.hpp"

#include <fmt/format.h>

#include "tovel/core/base64.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/record.hpp"

namespace tovel::content {

template <core::RecordOf<WorldMapRequest> C, class V>
void for_each_field(C& c, V&& v) {
  v("instanceId", c.instance_id);
  v("folderName", c.folder_name);
  v("width", c.width);
  v("height", c.height);
  v("centerX", c.center_x);
  v("centerZ", c.center_z);
  v("dimension", c.dimension);
  v("water", c.water);
  v("shading", c.shading);
  v("altitudeShading", c.altitude_shading);
}

template <core::RecordOf<WorldMapResult> C, class V>
void for_each_field(C& c, V&& v) {
  v("width", c.width);
  v("height", c.height);
  v("png", c.png);
}

TOVEL_LOCAL_RECORD(WorldMapRequest, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(WorldMapResult, core::MissingKeys::Refused)

namespace wm = tovel::worldmap;

TOVEL_RECORD_JSON_READER(WorldMapRequest)
TOVEL_RECORD_JSON_WRITER(WorldMapResult)

std::filesystem::path save_dir(const std::filesystem::path& instances, const std::string& instance_id,
                               const std::string& folder_name) {
  return instances / instance_id / "saves" / folder_name;
}

std::expected<WorldMapResult, ContentError> render_world_map(wm::MapCache& cache,
                                                             const std::filesystem::path& instances,
                                                             const WorldMapRequest& request) {
  const std::string dimension = request.dimension.value_or(std::string(wm::kOverworld));
  // Names from the page become paths only once they are plain names.
  if (!core::is_plain_name(request.instance_id))
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("instance id \"{}\" is not a plain folder name", request.instance_id))));
  if (!core::is_plain_name(request.folder_name))
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("save folder \"{}\" is not a plain folder name", request.folder_name))));
  if (!wm::is_dimension_id(dimension))
    return std::unexpected(ContentError::from(
        wm::WorldMapError::invalid_argument(fmt::format("dimension \"{}\" is not a namespaced id", dimension))));

  const std::uint32_t width = std::max<std::uint32_t>(request.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(request.height, 1);
  if (width > kMaxMapSide || height > kMaxMapSide || std::uint64_t{width} * height > kMaxMapPixels) {
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("a map of {}x{} pixels is larger than allowed ({} per side, {} in all)", width, height, kMaxMapSide,
                    kMaxMapPixels))));
  }

  const auto world_dir = save_dir(instances, request.instance_id, request.folder_name);
  auto world = cache.get_or_open({request.instance_id, request.folder_name, dimension},
                                 [&] { return wm::open_map_world(world_dir, dimension); });
  if (!world) return std::unexpected(ContentError::from(world.error()));

  wm::RenderArea area{(*world)->level.spawn_x, (*world)->level.spawn_z, width, height};
  if (request.center_x && request.center_z) {
    area.center_x = *request.center_x;
    area.center_z = *request.center_z;
  }
  wm::RenderOptions options{request.water.value_or(true), request.shading.value_or(true),
                            request.altitude_shading.value_or(true)};
  auto map = wm::render_region_area(**world, area, options);
  auto png = wm::encode_png(map);
  if (!png) return std::unexpected(ContentError::world_map_png(png.error()));
  std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  return WorldMapResult{map.width, map.height, core::base64_encode(bytes)};
}

}  // namespace tovel::content
