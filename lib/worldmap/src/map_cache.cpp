/*
 * Opens a saved world for the map and keeps opened worlds for reuse. open_map_world finds the
 * region directory of a dimension, reads the data version and spawn point from level.dat, and uses
 * that version to pick the colour tables for the MapWorld it returns. Parsed tables are shared
 * across the process behind a mutex, and prepare_tables fills that store ahead of time on a
 * background thread. MapCache holds a limited number of worlds under its own mutex.
 */
#include "tovel/worldmap/map_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "tovel/core/error.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::worldmap {

namespace {

// Must be called right after the failed call, before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The whole file, refusing what is not a plain file or is beyond `limit`.
std::expected<Bytes, WorldMapError> read_small_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the file type is
  // checked only afterwards.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(WorldMapError::io(last_error()));
  // Closes the descriptor on each of the return paths below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(WorldMapError::io(last_error()));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(WorldMapError::io(fmt::format("{} is not a regular file", path.string())));
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return std::unexpected(WorldMapError::io(fmt::format("{} is larger than {} bytes", path.string(), limit)));
  Bytes out(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // A read may deliver less than asked or be interrupted by a signal, so it repeats until the
  // buffer is full. If the file has shrunk since fstat, the read returns 0 and the buffer is cut
  // to what arrived.
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(WorldMapError::io(last_error()));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Drops the fraction towards zero, so -3.7 becomes -3, and turns NaN into 0. Values out of range
// are clamped before the cast, which would otherwise be undefined behaviour.
std::optional<std::int32_t> saturate(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool dimension_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// The error_code form does not throw; a path that cannot be examined counts as no directory.
bool directory_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

// Checks for a namespace, a colon and a path of one or more steps, since dimension_region_dir
// turns such an id into directories. "minecraft:the_nether" passes; "minecraft:a/../b", an empty
// namespace and a second colon do not.
bool is_dimension_id(std::string_view id) {
  auto colon = id.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view ns = id.substr(0, colon), path = id.substr(colon + 1);
  for (char c : ns)
    if (!dimension_char(c)) return false;
  if (path.empty()) return false;
  std::size_t at = 0;
  // The comparison includes the end so that a trailing slash gets one more round, in which the
  // empty step is refused.
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    std::string_view step = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (step.empty() || step == "." || step == "..") return false;
    for (char c : step)
      if (!dimension_char(c)) return false;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

// Reads one element of the list at spawn.pos and gives nothing if a part of that path is absent or
// the element is not a number.
std::optional<std::int32_t> read_spawn_pos(const NbtValue& data, std::size_t index) {
  const NbtValue* spawn = data.find("spawn");
  const NbtValue* pos = spawn ? spawn->find("pos") : nullptr;
  const NbtList* list = pos ? pos->as_list() : nullptr;
  if (!list || index >= list->size()) return std::nullopt;
  const NbtValue& v = (*list)[index];
  if (auto i = v.as_int()) return i;
  if (const auto* f = std::get_if<float>(&v.data)) return saturate(*f);
  if (const auto* d = std::get_if<double>(&v.data)) return saturate(*d);
  return std::nullopt;
}

std::expected<LevelInfo, WorldMapError> read_level_info(const std::filesystem::path& level_dat) {
  auto raw = read_small_file(level_dat, kMaxLevelDatBytes);
  TOVEL_TRY(raw);
  // The first limit covers the compressed file, this one the inflated data, which can be far
  // larger.
  auto bytes = inflate_gzip(*raw, kMaxLevelNbtBytes);
  if (!bytes) return std::unexpected(WorldMapError::region("failed to decompress level.dat: " + bytes.error()));
  auto root = read_nbt(*bytes);
  if (!root) return std::unexpected(WorldMapError::nbt(root.error()));
  const NbtValue* data = nbt_find(*root, "Data");
  if (!data || !data->as_compound()) return std::unexpected(WorldMapError::nbt("level.dat missing Data compound"));
  LevelInfo info;
  const NbtValue* version = data->find("DataVersion");
  auto dv = version ? version->as_int() : std::nullopt;
  // The data version is required because the colour tables depend on it; a missing spawn point is
  // not an error.
  if (!dv) return std::unexpected(WorldMapError::nbt("level.dat missing DataVersion"));
  info.data_version = *dv;
  // Tries the separate field first, then the spawn.pos list, then settles for 0. The positions 0
  // and 2 pick x and z out of x, y, z.
  auto coordinate = [&](const char* name, std::size_t index) {
    if (const NbtValue* v = data->find(name)) {
      if (auto i = v->as_int()) return *i;
    }
    return read_spawn_pos(*data, index).value_or(0);
  };
  info.spawn_x = coordinate("SpawnX", 0);
  info.spawn_z = coordinate("SpawnZ", 2);
  return info;
}

std::expected<std::shared_ptr<const ColorTables>, WorldMapError> shared_color_tables_for(std::int32_t data_version) {
  // The tables are fixed data of the program: each is parsed once and shared by every world of its range.
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const ColorTables>> parsed;
  // Versions served by the same table share a key: 2550 and 2600 both give 2504. Key 0 stands for
  // the legacy tables and cannot clash with a start, as those begin at 1451.
  const int key = data_version < 1451 ? 0 : embedded_table_for(data_version).start;
  // Held while parsing, so two threads asking for the same table do not both parse it. A failed
  // parse is not stored, and the next call tries again.
  std::lock_guard lock(mutex);
  if (auto it = parsed.find(key); it != parsed.end()) return it->second;
  auto tables = color_tables_for(data_version);
  TOVEL_TRY(tables);
  auto shared = std::make_shared<const ColorTables>(std::move(*tables));
  parsed.emplace(key, shared);
  return shared;
}

// Parses anew on each call; shared_color_tables_for is the one that keeps the result.
std::expected<ColorTables, WorldMapError> color_tables_for(std::int32_t data_version) {
  if (data_version < 1451) return load_legacy_color_tables();
  auto table = embedded_table_for(data_version);
  return load_color_tables(table.json, table.numeric_biome_keys);
}

std::expected<std::filesystem::path, WorldMapError> dimension_region_dir(const std::filesystem::path& world,
                                                                         std::string_view dimension) {
  // A region directory directly in the world marks the legacy layout and takes precedence over a
  // dimensions directory.
  if (directory_exists(world / "region")) {
    if (dimension != kOverworld) {
      return std::unexpected(WorldMapError::unsupported(
          fmt::format("dimension {}: this world uses the legacy layout and only has an overworld", dimension)));
    }
    return world / "region";
  }
  std::string relative(dimension);
  // The id becomes a path: "minecraft:the_nether" leads to dimensions/minecraft/the_nether/region.
  std::replace(relative.begin(), relative.end(), ':', '/');
  auto dir = world / "dimensions" / relative / "region";
  if (!directory_exists(dir))
    return std::unexpected(WorldMapError::unsupported(fmt::format("dimension {} not found in world", dimension)));
  return dir;
}

std::expected<std::shared_ptr<MapWorld>, WorldMapError> open_map_world(const std::filesystem::path& world,
                                                                       std::string_view dimension) {
  // Checked first so that a missing world is reported with its own error code and not as a missing
  // dimension.
  if (!directory_exists(world)) {
    return std::unexpected(WorldMapError::io(fmt::format("{} is not a directory", world.string()),
                                             std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  auto region = dimension_region_dir(world, dimension);
  TOVEL_TRY(region);
  auto level = read_level_info(world / "level.dat");
  TOVEL_TRY(level);
  auto tables = shared_color_tables_for(level->data_version);
  TOVEL_TRY(tables);
  return std::make_shared<MapWorld>(std::move(*region), *level, std::move(*tables));
}

// The lock is held while open() runs, so a second request for the same key waits and then finds
// the world. Other uses of the cache wait as well. A failed open stores nothing.
std::expected<std::shared_ptr<MapWorld>, WorldMapError> MapCache::get_or_open(const Key& key, const Opener& open) {
  std::lock_guard lock(mutex_);
  // Makes room only for a key not yet held. The entry dropped is the first in the container's
  // order, not the least recently used; callers that still hold that world keep it alive.
  if (!worlds_.empty() && !worlds_.contains(key) && worlds_.size() >= kCapacity) worlds_.erase(worlds_.begin());
  if (auto it = worlds_.find(key); it != worlds_.end()) return it->second;
  auto world = open();
  TOVEL_TRY(world);
  worlds_.emplace(key, *world);
  return *world;
}

// Drops the entries of this save whatever the rest of their key. Worlds already handed out stay
// usable until their holders let go.
void MapCache::forget_save(std::string_view instance, std::string_view save) {
  std::lock_guard lock(mutex_);
  std::erase_if(worlds_, [&](const auto& e) { return e.first.instance == instance && e.first.save == save; });
}

std::size_t MapCache::size() const {
  std::lock_guard lock(mutex_);
  return worlds_.size();
}

void MapCache::prepare_tables(std::vector<std::int32_t> data_versions) {
  if (data_versions.empty()) return;
  std::lock_guard lock(preparing_mutex_);
  // The one before has long ended unless lists come faster than tables parse.
  if (preparing_.joinable()) preparing_.join();
  // The list is moved into the thread because the parameter is gone once this returns. A stop
  // request, which jthread makes on destruction, is noticed between versions, so a parse under way
  // still finishes.
  preparing_ = std::jthread([versions = std::move(data_versions)](std::stop_token stop) {
    for (std::int32_t version : versions) {
      if (stop.stop_requested()) return;
      // A table that fails to parse fails the same way for the map, which reports it.
      (void)shared_color_tables_for(version);
    }
  });
}

}  // namespace tovel::worldmap
