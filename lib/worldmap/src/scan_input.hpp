#pragma once
// What the column scan reads of a chunk, with its palettes already turned
// into colours. It is filled either from a parsed ChunkData or straight from
// the chunk's NBT bytes, which builds no tree on the way.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tovel/worldmap/chunk.hpp"
#include "tovel/worldmap/render.hpp"

namespace tovel::worldmap::scan_detail {

struct ScanSection {
  std::int32_t y = 0;
  std::vector<StateColor> palette;
  std::vector<std::uint64_t> block_data;
  std::vector<BiomeTint> biome_tints;  // per biome palette entry; unknown biomes are zero
  std::vector<std::uint64_t> biome_data;
  bool has_blocks = false, has_meta = false;
  std::vector<std::uint8_t> blocks;      // numeric block ids
  std::vector<std::uint8_t> block_meta;  // 4-bit metadata, two per byte

  // Emptied for reuse, keeping what was allocated.
  void clear();
};

struct ScanChunk {
  std::int32_t chunk_x = 0;
  std::int32_t chunk_z = 0;
  ChunkFormat format = ChunkFormat::Modern;
  LegacyBiomes biomes;
  // Sections in ascending Y, one per level that is stored (the last stored wins).
  std::vector<ScanSection*> sections;

  // Sections are taken from a pool that keeps its buffers from chunk to chunk.
  ScanSection& add_section();
  // The section added last goes back to the pool.
  void drop_last_section() { --used_; }
  void clear();

 private:
  static constexpr std::size_t kKeptSections = 256;  // the tallest worlds have 254
  std::vector<std::unique_ptr<ScanSection>> pool_;
  std::size_t used_ = 0;
};

// The chunk as ChunkData, its palettes resolved through the world's cache.
void scan_input_from(const MapWorld& world, const ChunkData& chunk, ScanChunk& out);

// The same from the chunk's NBT, reaching the same answer as parse_chunk
// followed by scan_input_from: false exactly where parse_chunk fails.
bool read_scan_input(const MapWorld& world, std::span<const std::uint8_t> bytes, ScanChunk& out);

// The column results of a chunk.
ChunkColumnsPtr scan_columns(const MapWorld& world, const ScanChunk& chunk);

}  // namespace tovel::worldmap::scan_detail
