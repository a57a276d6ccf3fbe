#pragma once
// Opened worlds kept between tile requests, and what opening one takes: the
// dimension's region folder, level.dat and the colour tables of its version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tovel/worldmap/error.hpp"
#include "tovel/worldmap/nbt.hpp"
#include "tovel/worldmap/render.hpp"

namespace tovel::worldmap {

inline constexpr std::string_view kOverworld = "minecraft:overworld";

// level.dat is a few kilobytes; these bounds keep a hostile file from taking the memory.
inline constexpr std::size_t kMaxLevelDatBytes = 16u << 20;
inline constexpr std::size_t kMaxLevelNbtBytes = 64u << 20;

// spawn.pos[index] of a level's Data compound: integers narrowed, floats truncated.
std::optional<std::int32_t> read_spawn_pos(const NbtValue& data, std::size_t index);

std::expected<LevelInfo, WorldMapError> read_level_info(const std::filesystem::path& level_dat);

// The colour tables of a data version: the pre-1.13 CSVs below 1451, else the JSON table of its range.
std::expected<ColorTables, WorldMapError> color_tables_for(std::int32_t data_version);
// The same, parsed once per process.
std::expected<std::shared_ptr<const ColorTables>, WorldMapError> shared_color_tables_for(std::int32_t data_version);

// The region folder of `dimension` in `world`.
std::expected<std::filesystem::path, WorldMapError> dimension_region_dir(const std::filesystem::path& world,
                                                                         std::string_view dimension);

// Everything a render of (world, dimension) needs.
std::expected<std::shared_ptr<MapWorld>, WorldMapError> open_map_world(const std::filesystem::path& world,
                                                                       std::string_view dimension);

// A dimension id "namespace:path" of the game's characters, without "." or ".." steps.
bool is_dimension_id(std::string_view id);

// Up to eight opened worlds by (instance, save folder, dimension). Opening a
// world happens under the lock, so two requests for a new world open it once.
class MapCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  struct Key {
    std::string instance;
    std::string save;
    std::string dimension;
    bool operator==(const Key&) const = default;
  };

  using Opener = std::function<std::expected<std::shared_ptr<MapWorld>, WorldMapError>()>;
  std::expected<std::shared_ptr<MapWorld>, WorldMapError> get_or_open(const Key& key, const Opener& open);

  // A deleted save's worlds must not outlive it: a new save under the same name is another world.
  void forget_save(std::string_view instance, std::string_view save);

  std::size_t size() const;

  // Parses the colour tables of these data versions on a thread of its own, so that the first map of a world
  // finds them ready instead of parsing them while the player waits. Tables are parsed once per process; a
  // version already parsed costs nothing.
  void prepare_tables(std::vector<std::int32_t> data_versions);

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::hash<std::string> h;
      return h(k.instance) ^ (h(k.save) * 31) ^ (h(k.dimension) * 131);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<MapWorld>, KeyHash> worlds_;
  std::mutex preparing_mutex_;
  // Last: joined before the rest goes.
  std::jthread preparing_;
};

// 8-bit RGBA PNG of a rendered map, or the encoder's message.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RenderedMap& map);

}  // namespace tovel::worldmap
