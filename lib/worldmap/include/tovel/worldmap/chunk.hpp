#pragma once
// One chunk's NBT turned into sections, palettes, packed block data and biomes,
// in the three layouts the game has used.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tovel/worldmap/error.hpp"
#include "tovel/worldmap/nbt.hpp"

namespace tovel::worldmap {

enum class ChunkFormat { Modern = 0, PaletteLegacy = 1, NumericLegacy = 2 };

struct BlockState {
  std::string name;
  std::vector<std::pair<std::string, std::string>> properties;
};

struct ChunkSection {
  std::int32_t y = 0;
  std::vector<BlockState> palette;
  std::vector<std::uint64_t> block_data;
  std::vector<std::string> biome_palette;
  std::vector<std::uint64_t> biome_data;
  std::optional<std::vector<std::uint8_t>> blocks;      // numeric block ids
  std::optional<std::vector<std::uint8_t>> block_meta;  // 4-bit metadata, two per byte
};

// Legacy biomes: a 16 x 16 grid (index z * 16 + x) or the 4 x 4 x 4 cells of
// the whole height (index (y >> 2) * 16 + (z >> 2) * 4 + (x >> 2)).
struct Biomes2D {
  std::vector<std::int32_t> ids;
};
struct Biomes3D {
  std::vector<std::int32_t> ids;
};
using LegacyBiomes = std::variant<std::monostate, Biomes2D, Biomes3D>;

struct ChunkData {
  std::int32_t chunk_x = 0;
  std::int32_t chunk_z = 0;
  ChunkFormat format = ChunkFormat::Modern;
  std::vector<ChunkSection> sections;  // ascending Y, one per level, gaps empty
  LegacyBiomes biomes;
};

std::expected<ChunkData, WorldMapError> parse_chunk(std::span<const std::uint8_t> bytes);
ChunkSection parse_chunk_section(const NbtValue& section);
BlockState parse_block_state(const NbtValue& entry);

}  // namespace tovel::worldmap
