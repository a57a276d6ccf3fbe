#pragma once
// Top-down rendering of a rectangle of a world: one pixel per block column,
// water seen through to its floor, slopes and altitude shaded.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tovel/worldmap/chunk.hpp"
#include "tovel/worldmap/colors.hpp"

namespace tovel::worldmap {

struct RenderArea {
  std::int32_t center_x = 0;
  std::int32_t center_z = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

struct RenderOptions {
  bool water = true;
  bool shading = true;
  bool altitude_shading = true;
};

struct RenderedMap {
  std::vector<std::uint8_t> rgba;  // rows from north to south, west to east
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the column scan found for one block column: the top colour (A), the
// floor colour under water (B), the floor's Y (C) and the top's Y (D).
struct Column {
  std::uint32_t top = 0;
  std::uint32_t floor = 0;
  std::int32_t floor_y = 0;
  std::int32_t top_y = 0;
};

// A chunk as the renderer keeps it: its column results with and without
// water handling, which is all a later tile needs.
struct ChunkColumns {
  std::int32_t chunk_x = 0;
  std::int32_t chunk_z = 0;
  std::array<Column, 256> wet{};  // index z * 16 + x
  std::array<Column, 256> dry{};
};
using ChunkColumnsPtr = std::shared_ptr<const ChunkColumns>;

// Chunks of recently used regions, at most `capacity` of them; the least
// recently used region leaves whole. Each chunk is loaded outside the lock, and
// a chunk asked for while it loads is waited for rather than loaded twice.
class RegionCache {
 public:
  explicit RegionCache(std::size_t capacity = 2048) : capacity_(capacity) {}

  using Loader = std::function<ChunkColumnsPtr()>;
  // Null for an absent or unreadable chunk, which is tried again next time.
  ChunkColumnsPtr get(std::int32_t rx, std::int32_t rz, int slot, const Loader& load);
  // What is held of a region, by slot (null where nothing is), in one step; the
  // region counts as used as get counts it.
  std::vector<ChunkColumnsPtr> held(std::int32_t rx, std::int32_t rz);

  std::size_t chunk_count() const;
  bool holds_region(std::int32_t rx, std::int32_t rz) const;

 private:
  using Key = std::pair<std::int32_t, std::int32_t>;
  struct RegionEntry {
    std::array<ChunkColumnsPtr, 1024> chunks;
    std::size_t loaded = 0;
    std::list<Key>::iterator recency;
  };
  void touch(RegionEntry& entry);     // most recently used now
  RegionEntry& used(const Key& key);  // the region's entry, made if new, most recently used now; under mutex_

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::size_t total_ = 0;
  std::map<Key, RegionEntry> regions_;
  std::list<Key> recency_;  // least recently used first
  std::map<std::tuple<std::int32_t, std::int32_t, int>, std::shared_future<ChunkColumnsPtr>> loading_;
};

// A palette entry as the column scan draws it.
struct StateColor {
  BlockColor color;
  bool waterlogged = false;
};

// Every distinct block state of a world resolved once. Split in shards so
// that chunks loading on many threads rarely wait for each other. (A render
// reads palettes by their bytes instead; this serves parsed chunks.)
class BlockColorCache {
 public:
  StateColor resolve(const ColorTables& tables, const BlockState& state);

 private:
  struct Shard {
    std::shared_mutex mutex;
    std::unordered_map<std::string, StateColor> colors;
  };
  std::array<Shard, 16> shards_;
};

struct LevelInfo {
  std::int32_t data_version = 0;
  std::int32_t spawn_x = 0;
  std::int32_t spawn_z = 0;
};

// One opened world and dimension, shared by every render of it.
struct MapWorld {
  MapWorld(std::filesystem::path region_dir, LevelInfo level, std::shared_ptr<const ColorTables> tables,
           std::size_t chunk_capacity = 2048);
  MapWorld(std::filesystem::path region_dir, LevelInfo level, ColorTables tables, std::size_t chunk_capacity = 2048)
      : MapWorld(std::move(region_dir), level, std::make_shared<const ColorTables>(std::move(tables)), chunk_capacity) {
  }

  std::filesystem::path region_dir;
  LevelInfo level;
  std::shared_ptr<const ColorTables> shared_tables;
  const ColorTables& tables;
  const std::uint64_t id;  // unique in the process, never reused
  BlockColor water;        // "minecraft:water" without properties, for waterlogged blocks
  // The numeric table flat, by (id << 4) | metadata: a block id is one byte.
  std::vector<BlockColor> legacy_colors;
  mutable BlockColorCache block_colors;
  mutable RegionCache regions;
};

// The column results of one parsed chunk.
ChunkColumnsPtr scan_chunk(const MapWorld& world, const ChunkData& chunk);

// Never fails: chunks that cannot be read are drawn as nothing.
RenderedMap render_region_area(const MapWorld& world, const RenderArea& area, const RenderOptions& options);

}  // namespace tovel::worldmap
