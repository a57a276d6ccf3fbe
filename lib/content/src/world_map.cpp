/*
 * Draws top-down maps of a save as PNG images and reports which chunks its region files hold. Both
 * public functions go through open_world, which checks the names, builds the path and takes the
 * world from the shared MapCache. world_map_regions then scans the world's region folder and packs
 * the chunks present into bit rows, while render_world_map settles size, centre and options before
 * it renders and encodes. Errors of the worldmap library are converted to ContentError on the way
 * out.
 */
#include "tovel/content/world_map.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "tovel/core/base64.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/record.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::content {

// These strings are the JSON keys of the request, in the page's camel case, and have to match what
// it sends.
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

// The rows field is a grid of 32 by 32 bits, one for each chunk slot; world_map_regions sets the
// bits.
template <core::RecordOf<WorldMapRegion> C, class V>
void for_each_field(C& c, V&& v) {
  v("x", c.x);
  v("z", c.z);
  v("rows", c.rows);
}

TOVEL_LOCAL_RECORD(WorldMapRequest, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(WorldMapResult, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(WorldMapRegion, core::MissingKeys::Refused)

namespace wm = tovel::worldmap;

// The request only comes in and the two results only go out, so each record gets one direction.
TOVEL_RECORD_JSON_READER(WorldMapRequest)
TOVEL_RECORD_JSON_WRITER(WorldMapResult)
TOVEL_RECORD_JSON_WRITER(WorldMapRegion)

std::filesystem::path save_dir(const std::filesystem::path& instances, const std::string& instance_id,
                               const std::string& folder_name) {
  // Joins the names as they are, so check them first, as open_world does.
  return instances / instance_id / "saves" / folder_name;
}

namespace {

// The world of a request, once its names are known to be plain and its dimension an id.
std::expected<std::shared_ptr<wm::MapWorld>, ContentError> open_world(wm::MapCache& cache,
                                                                      const std::filesystem::path& instances,
                                                                      const std::string& instance_id,
                                                                      const std::string& folder_name,
                                                                      const std::string& dimension) {
  // Names from the page become paths only once they are plain names.
  if (!core::is_plain_name(instance_id))
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("instance id \"{}\" is not a plain folder name", instance_id))));
  if (!core::is_plain_name(folder_name))
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("save folder \"{}\" is not a plain folder name", folder_name))));
  if (!wm::is_dimension_id(dimension))
    return std::unexpected(ContentError::from(
        wm::WorldMapError::invalid_argument(fmt::format("dimension \"{}\" is not a namespaced id", dimension))));
  const auto world_dir = save_dir(instances, instance_id, folder_name);
  // The dimension is part of the key, so two dimensions of one save are separate cache entries.
  auto world = cache.get_or_open({instance_id, folder_name, dimension},
                                 [&] { return wm::open_map_world(world_dir, dimension); });
  if (!world) return std::unexpected(ContentError::from(world.error()));
  return *world;
}

// The region coordinates of a file named "r.<x>.<z>.mca"; other names are not region files.
std::optional<std::pair<std::int32_t, std::int32_t>> region_of(std::string_view name) {
  constexpr std::string_view prefix = "r.", suffix = ".mca";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  // Cuts off both ends: "r.-1.3.mca" becomes "-1.3", which splits at the dot into x = -1 and z =
  // 3.
  name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::int32_t x = 0, z = 0;
  // The number must fill the whole text. In "r.1.2.3.mca" the second part is "2.3", where parsing
  // stops at the dot, so the name is refused; so are empty parts and values that overflow 32 bits.
  const auto whole = [](std::string_view text, std::int32_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
  };
  if (!whole(name.substr(0, dot), x) || !whole(name.substr(dot + 1), z)) return std::nullopt;
  return std::pair{x, z};
}

}  // namespace

std::expected<std::vector<WorldMapRegion>, ContentError> world_map_regions(
    wm::MapCache& cache, const std::filesystem::path& instances, const std::string& instance_id,
    const std::string& folder_name, const std::optional<std::string>& dimension) {
  auto world = open_world(cache, instances, instance_id, folder_name, dimension.value_or(std::string(wm::kOverworld)));
  if (!world) return std::unexpected(world.error());
  std::vector<WorldMapRegion> regions;
  std::error_code ec;
  // A folder that cannot be opened and a step that fails both set ec and end the loop, so ec has
  // to be looked at afterwards to tell a failure from a normal end.
  for (std::filesystem::directory_iterator it((*world)->region_dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto at = region_of(it->path().filename().string());
    if (!at) continue;
    // A file that cannot be read holds nothing the map could draw either.
    auto file = wm::RegionFile::open((*world)->region_dir, at->first, at->second);
    if (!file) continue;
    WorldMapRegion region{at->first, at->second, std::vector<std::uint32_t>(32, 0)};
    bool any = false;
    for (int slot = 0; slot < 1024; ++slot) {
      if (!file->has_chunk(slot)) continue;
      // Slot 70 sets bit 6 of rows[2], as 70 / 32 is 2 and 70 % 32 is 6. The shifted 1 is unsigned
      // so that bit 31 can be set as well.
      region.rows[static_cast<std::size_t>(slot / 32)] |= std::uint32_t{1} << (slot % 32);
      any = true;
    }
    // A region file without chunks is left out, so a listed region has at least one bit set.
    if (any) regions.push_back(std::move(region));
  }
  // A listing that broke off is an error, and the regions found up to then are dropped.
  if (ec)
    return std::unexpected(ContentError::from(wm::WorldMapError::io(
        fmt::format("the region folder {} cannot be listed", (*world)->region_dir.string()), ec)));
  // Directory order is unspecified, so the regions are sorted by z and then x: x = 5, z = -1 comes
  // before x = 0, z = 0.
  std::ranges::sort(regions, {}, [](const WorldMapRegion& r) { return std::pair{r.z, r.x}; });
  return regions;
}

std::expected<WorldMapResult, ContentError> render_world_map(wm::MapCache& cache,
                                                             const std::filesystem::path& instances,
                                                             const WorldMapRequest& request) {
  const std::string dimension = request.dimension.value_or(std::string(wm::kOverworld));
  // A side of 0 is raised to 1, so the map has at least one pixel.
  const std::uint32_t width = std::max<std::uint32_t>(request.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(request.height, 1);
  // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. The test comes
  // before open_world, so an oversized request costs no disk access.
  if (width > kMaxMapSide || height > kMaxMapSide || std::uint64_t{width} * height > kMaxMapPixels) {
    return std::unexpected(ContentError::from(wm::WorldMapError::invalid_argument(
        fmt::format("a map of {}x{} pixels is larger than allowed ({} per side, {} in all)", width, height, kMaxMapSide,
                    kMaxMapPixels))));
  }
  auto world = open_world(cache, instances, request.instance_id, request.folder_name, dimension);
  if (!world) return std::unexpected(world.error());

  wm::RenderArea area{(*world)->level.spawn_x, (*world)->level.spawn_z, width, height};
  // The centre moves away from the world spawn when both coordinates are given; one alone is
  // ignored, so the two are not mixed.
  if (request.center_x && request.center_z) {
    area.center_x = *request.center_x;
    area.center_z = *request.center_z;
  }
  // Water, shading and altitude shading are on unless the request turns them off.
  wm::RenderOptions options{request.water.value_or(true), request.shading.value_or(true),
                            request.altitude_shading.value_or(true)};
  auto map = wm::render_region_area(**world, area, options);
  auto png = wm::encode_png(map);
  if (!png) return std::unexpected(ContentError::world_map_png(png.error()));
  std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  // The size is taken from the rendered map and not from the request. The PNG is bare base64,
  // without the "data:" prefix that the pack and save icons carry.
  return WorldMapResult{map.width, map.height, core::base64_encode(bytes)};
}

}  // namespace tovel::content
