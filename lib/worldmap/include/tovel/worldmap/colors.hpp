#pragma once
// Block colour tables: which colour a block state is drawn with and how biomes tint it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tovel/worldmap/error.hpp"

namespace tovel::worldmap {

enum class TintKind : std::uint8_t { None = 0, Grass = 1, Foliage = 2, Water = 3, DryFoliage = 4 };

struct BlockColor {
  std::uint32_t color = 0;  // 0xRRGGBB
  TintKind tint = TintKind::None;
  bool transparent = false;
  bool water = false;
  bool operator==(const BlockColor&) const = default;
};

struct BiomeTint {
  std::uint32_t grass = 0, foliage = 0, water = 0, dry_foliage = 0;  // 0: none given
  bool operator==(const BiomeTint&) const = default;
};

struct SimpleColor {
  std::uint32_t color = 0xFFFFFF;
  TintKind tint = TintKind::None;
};

struct BitListHash {
  std::size_t operator()(const std::vector<std::uint16_t>& bits) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : bits) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};

// Lookups by string_view, without building a string per lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

struct StateColors {
  std::unordered_map<std::vector<std::uint16_t>, SimpleColor, BitListHash> by_bits;
  SimpleColor fallback;
};

struct ColorTables {
  std::vector<std::string> transparent;
  std::vector<std::string> water;

  // JSON form.
  TextMap<TextMap<std::uint16_t>> state_bits;
  TextMap<std::variant<SimpleColor, StateColors>> blocks;
  std::optional<std::array<std::optional<BiomeTint>, 256>> numeric_tints;
  std::vector<std::pair<std::string, BiomeTint>> named_tints;  // sorted by name

  // Legacy form: (id << 4) | metadata.
  std::optional<std::unordered_map<std::uint16_t, BlockColor>> legacy_blocks;

  std::optional<BiomeTint> named_tint(std::string_view biome) const;
  std::optional<BiomeTint> numeric_tint(int id) const;
};

std::expected<ColorTables, WorldMapError> load_color_tables(std::string_view json, bool numeric_biome_keys);
std::expected<ColorTables, WorldMapError> load_legacy_color_tables();
// The same readers over other CSV texts (the embedded ones are what the program uses).
std::expected<ColorTables, WorldMapError> load_legacy_color_tables(std::string_view colors_csv,
                                                                   std::string_view biome_colors_csv);

BlockColor resolve_block_color(const ColorTables& tables, std::string_view name,
                               const std::vector<std::pair<std::string, std::string>>& properties);
BlockColor resolve_block_color_of(const ColorTables& tables, std::string_view name,
                                  std::span<const std::pair<std::string_view, std::string_view>> properties);

// Unsigned 32-bit hexadecimal: an optional "+", at least one digit, no "#".
std::optional<std::uint32_t> parse_hex_color(std::string_view text);

std::uint32_t apply_biome_tint(std::uint32_t color, TintKind kind, const BiomeTint& tint);

// The JSON table serving worlds from `data_version` on (1451 and later), by
// the newest table start not above it; its biome keys are ids before 2834.
struct EmbeddedTable {
  int start;
  bool numeric_biome_keys;
  std::string_view json;
};
EmbeddedTable embedded_table_for(int data_version);
std::string_view embedded_block_classes();
std::string_view embedded_legacy_colors();
std::string_view embedded_legacy_biome_colors();

}  // namespace tovel::worldmap
