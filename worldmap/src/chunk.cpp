/*
 * Turns the NBT bytes of one chunk into ChunkData, accepting two layouts. parse_chunk looks for a
 * section list at the root first and otherwise for the one inside Level, and passes each element
 * through parse_chunk_section. The sections within range then go through spread, so the result has
 * one entry per vertical level without gaps. Unreadable NBT, an unknown layout or a missing
 * position fails the whole chunk, while a wrongly typed block name or property only loses that
 * value.
 */
#include "tovel/worldmap/chunk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tovel::worldmap {

namespace {

// A missing entry and one that is not an integer both come back as nullopt, so callers report them
// alike.
std::optional<std::int32_t> int_entry(const NbtCompound& c, std::string_view name) {
  const NbtValue* v = nbt_find(c, name);
  return v ? v->as_int() : std::nullopt;
}

bool has(const NbtValue& v, std::string_view name) { return v.find(name) != nullptr; }

// The game's tallest world is 4064 blocks (254 sections); a section claiming a
// level far above the lowest one is damage and would cost gigabytes of empty levels.
constexpr std::int64_t kMaxLevels = 256;

// Sections sorted by Y and laid over consecutive levels from `lowest`, empty where none is stored.
std::vector<ChunkSection> spread(std::vector<ChunkSection> parsed, std::int32_t lowest) {
  // Widened to 64 bits because the gap between two 32-bit levels can overflow. Callers have
  // already dropped levels below `lowest`, so the gap is not negative.
  std::erase_if(parsed, [&](const ChunkSection& s) { return static_cast<std::int64_t>(s.y) - lowest >= kMaxLevels; });
  // Being stable, the sort keeps file order among equal Y values, so of two duplicates the later
  // one overwrites the earlier in the loop below.
  std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
  std::vector<ChunkSection> out;
  if (parsed.empty()) return out;
  // With lowest -4 and sections at -4 and -1 this gives 4 levels; slots 1 and 2 stay empty but
  // still get their Y, -3 and -2.
  auto levels = static_cast<std::size_t>(static_cast<std::int64_t>(parsed.back().y) - lowest + 1);
  out.resize(levels);
  for (std::size_t i = 0; i < levels; ++i) out[i].y = lowest + static_cast<std::int32_t>(i);
  for (auto& s : parsed) {
    auto at = static_cast<std::size_t>(s.y - lowest);
    out[at] = std::move(s);
  }
  return out;
}

}  // namespace

BlockState parse_block_state(const NbtValue& entry) {
  BlockState out;
  if (const NbtValue* name = entry.find("Name"); name && name->as_string()) out.name = *name->as_string();
  if (const NbtValue* props = entry.find("Properties")) {
    if (const auto* c = props->as_compound()) {
      for (const auto& [key, value] : *c) {
        if (const auto* s = value.as_string()) out.properties.emplace_back(key, *s);
      }
    }
  }
  return out;
}

ChunkSection parse_chunk_section(const NbtValue& section) {
  ChunkSection out;
  if (!section.as_compound()) return out;
  if (const NbtValue* y = section.find("Y")) out.y = y->as_int().value_or(0);

  const NbtValue* palette = nullptr;
  const NbtValue* data = nullptr;
  // The presence of block_states alone picks the naming; the older names are not tried as a
  // fallback when its palette or data is absent.
  if (const NbtValue* states = section.find("block_states")) {
    palette = states->find("palette");
    data = states->find("data");
  } else {
    palette = section.find("Palette");
    data = section.find("BlockStates");
  }
  if (palette) {
    if (const auto* list = palette->as_list()) {
      out.palette.reserve(list->size());
      for (const auto& e : *list) out.palette.push_back(parse_block_state(e));
    }
  }
  if (data) out.block_data = data->words();
  if (const NbtValue* biomes = section.find("biomes")) {
    if (const NbtValue* p = biomes->find("palette")) out.biome_palette = p->string_elements();
    if (const NbtValue* d = biomes->find("data")) out.biome_data = d->words();
  }
  if (const NbtValue* b = section.find("Blocks"); b && b->as_bytes()) out.blocks = *b->as_bytes();
  if (const NbtValue* d = section.find("Data"); d && d->as_bytes()) out.block_meta = *d->as_bytes();
  return out;
}

std::expected<ChunkData, WorldMapError> parse_chunk(std::span<const std::uint8_t> bytes) {
  auto root = read_nbt(bytes);
  if (!root) return std::unexpected(WorldMapError::nbt(root.error()));
  ChunkData out;

  // A root entry of this name that is not a list falls through to the Level layout instead of
  // failing here.
  const NbtValue* sections = nbt_find(*root, "sections");
  if (sections && sections->as_list()) {
    auto x = int_entry(*root, "xPos");
    if (!x) return std::unexpected(WorldMapError::nbt("chunk missing xPos"));
    auto z = int_entry(*root, "zPos");
    if (!z) return std::unexpected(WorldMapError::nbt("chunk missing zPos"));
    auto y = int_entry(*root, "yPos");
    if (!y) return std::unexpected(WorldMapError::nbt("chunk missing yPos"));
    out.chunk_x = *x;
    out.chunk_z = *z;
    out.format = ChunkFormat::Modern;
    std::vector<ChunkSection> parsed;
    for (const auto& s : *sections->as_list()) {
      auto section = parse_chunk_section(s);
      // yPos is the lowest level, and spread needs every Y at or above it to compute its slots.
      if (section.y >= *y) parsed.push_back(std::move(section));
    }
    out.sections = spread(std::move(parsed), *y);
    return out;
  }

  const NbtValue* level = nbt_find(*root, "Level");
  const NbtValue* legacy = level ? level->find("Sections") : nullptr;
  if (!legacy || !legacy->as_list()) return std::unexpected(WorldMapError::nbt("chunk format not recognized"));

  // The root is asked before Level. A root entry of the wrong type ends the search with nullopt;
  // Level is not consulted then.
  auto position = [&](std::string_view name) -> std::optional<std::int32_t> {
    if (const NbtValue* v = nbt_find(*root, name)) return v->as_int();
    const NbtValue* v = level->find(name);
    return v ? v->as_int() : std::nullopt;
  };
  auto x = position("xPos");
  if (!x) return std::unexpected(WorldMapError::nbt("chunk missing xPos"));
  auto z = position("zPos");
  if (!z) return std::unexpected(WorldMapError::nbt("chunk missing zPos"));
  out.chunk_x = *x;
  out.chunk_z = *z;

  bool palettes = false, numeric = false;
  for (const auto& s : *legacy->as_list()) {
    if (has(s, "Palette") || has(s, "BlockStates")) palettes = true;
    if (has(s, "Blocks")) numeric = true;
  }
  // One palette section is enough to make the chunk PaletteLegacy, and so is a list where no
  // section holds any block entry.
  out.format = (!palettes && numeric) ? ChunkFormat::NumericLegacy : ChunkFormat::PaletteLegacy;

  std::vector<ChunkSection> parsed;
  for (const auto& s : *legacy->as_list()) {
    auto section = parse_chunk_section(s);
    // Keeping 0 to 15 and spreading from 0 makes the index in out.sections equal to the section's
    // Y, with 16 entries at most.
    if (section.y >= 0 && section.y <= 15) parsed.push_back(std::move(section));
  }
  out.sections = spread(std::move(parsed), 0);

  if (const NbtValue* biomes = level->find("Biomes")) {
    if (const auto* ints = biomes->as_ints(); ints && !ints->empty()) {
      // 1.13 and 1.14 still store the flat 16 x 16 grid, as ints.
      if (ints->size() == 256) {
        out.biomes = Biomes2D{*ints};
      } else {
        out.biomes = Biomes3D{*ints};
      }
    } else if (const auto* b = biomes->as_bytes()) {
      // Below 1024 bytes each byte is one id; from there on the bytes are read as packed 32-bit
      // ids, so 1024 bytes give 256 ids. One to three trailing bytes are dropped by the division.
      if (b->size() < 1024) {
        out.biomes = Biomes2D{std::vector<std::int32_t>(b->begin(), b->end())};
      } else {
        std::vector<std::int32_t> ids(b->size() / 4);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          std::uint32_t v;
          std::memcpy(&v, b->data() + i * 4, 4);
          // The stored order is big-endian: bytes 00 00 00 01 load as 0x01000000 on a
          // little-endian host and swap to 1.
          ids[i] = static_cast<std::int32_t>(std::byteswap(v));
        }
        out.biomes = Biomes3D{std::move(ids)};
      }
    }
  }
  return out;
}

}  // namespace tovel::worldmap
