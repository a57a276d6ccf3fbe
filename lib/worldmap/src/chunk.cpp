/*
 * Reads one chunk's NBT into a ChunkData, trying the root "sections" list first and the older
 * "Level" compound second. parse_chunk builds a tree holding just the entries named by the
 * selectors, picks the layout from what it finds there, and passes each section through
 * take_section, which moves strings and byte arrays out of the tree. spread then lays the kept
 * sections over consecutive levels, so a position in the result is the section's Y minus the
 * lowest level. The tree is partly emptied by this, so whatever is still needed from a section has
 * to be read before it is taken.
 */
#include "tovel/worldmap/chunk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tovel::worldmap {

namespace {

// Nothing for an absent entry and for one that is no integer alike, so callers report both as
// missing.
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
  // The difference is taken in 64 bits because both values come from the file and could overflow
  // 32. Sections below `lowest` are not caught here: callers drop them first, as they would give a
  // negative index further down.
  std::erase_if(parsed, [&](const ChunkSection& s) { return static_cast<std::int64_t>(s.y) - lowest >= kMaxLevels; });
  // Stable, so among sections with the same Y the one later in the file is moved in last and wins.
  std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.y < b.y; });
  std::vector<ChunkSection> out;
  if (parsed.empty()) return out;
  // With lowest -4 and a top section at 19 this is 19 + 4 + 1 = 24 levels; Y -4 lands at index 0
  // and Y 0 at index 4.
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

namespace {

NbtValue* find_mut(NbtCompound& c, std::string_view name) {
  for (auto& [key, value] : c) {
    if (key == name) return &value;
  }
  return nullptr;
}

NbtValue* find_mut(NbtValue& v, std::string_view name) {
  auto* c = std::get_if<NbtCompound>(&v.data);
  return c ? find_mut(*c, name) : nullptr;
}

// Takes null, so a failed find_mut can be passed straight in.
NbtList* list_of(NbtValue* v) { return v ? std::get_if<NbtList>(&v->data) : nullptr; }

// The readers below take what they keep out of the tree instead of copying it:
// a chunk's palettes are most of its strings.
BlockState take_block_state(NbtValue& entry) {
  BlockState out;
  if (NbtValue* name = find_mut(entry, "Name")) {
    if (auto* s = std::get_if<std::string>(&name->data)) out.name = std::move(*s);
  }
  if (NbtValue* props = find_mut(entry, "Properties")) {
    if (auto* c = std::get_if<NbtCompound>(&props->data)) {
      out.properties.reserve(c->size());
      for (auto& [key, value] : *c) {
        // A property whose value is not a string is left out; the rest keep file order.
        if (auto* s = std::get_if<std::string>(&value.data)) out.properties.emplace_back(std::move(key), std::move(*s));
      }
    }
  }
  return out;
}

ChunkSection take_section(NbtValue& section) {
  ChunkSection out;
  if (!section.as_compound()) return out;
  if (const NbtValue* y = section.find("Y")) out.y = y->as_int().value_or(0);

  NbtValue* palette = nullptr;
  NbtValue* data = nullptr;
  // Once "block_states" exists the older flat names are not consulted, even if it lacks a palette
  // or data.
  if (NbtValue* states = find_mut(section, "block_states")) {
    palette = find_mut(*states, "palette");
    data = find_mut(*states, "data");
  } else {
    palette = find_mut(section, "Palette");
    data = find_mut(section, "BlockStates");
  }
  if (palette) {
    if (auto* list = std::get_if<NbtList>(&palette->data)) {
      out.palette.reserve(list->size());
      // A malformed element still adds a BlockState with an empty name: the packed data refers to
      // palette entries by position, and skipping one would shift all after it.
      for (auto& e : *list) out.palette.push_back(take_block_state(e));
    }
  }
  if (data) out.block_data = data->words();
  if (const NbtValue* biomes = section.find("biomes")) {
    if (const NbtValue* p = biomes->find("palette")) out.biome_palette = p->string_elements();
    if (const NbtValue* d = biomes->find("data")) out.biome_data = d->words();
  }
  // The optional stays unset without a byte array, which keeps "not stored" apart from "stored but
  // empty".
  if (NbtValue* b = find_mut(section, "Blocks")) {
    if (auto* bytes = std::get_if<NbtBytes>(&b->data)) out.blocks = std::move(*bytes);
  }
  if (NbtValue* d = find_mut(section, "Data")) {
    if (auto* bytes = std::get_if<NbtBytes>(&d->data)) out.block_meta = std::move(*bytes);
  }
  return out;
}

}  // namespace

BlockState parse_block_state(const NbtValue& entry) {
  // Taking moves strings out, so a copy is emptied and the caller's value stays whole.
  NbtValue copy = entry;
  return take_block_state(copy);
}

ChunkSection parse_chunk_section(const NbtValue& section) {
  NbtValue copy = section;
  return take_section(copy);
}

namespace {
// What the chunk forms below look at; entities, light, height maps and the
// rest are read through without being built.
const NbtSelector kStates{{{"palette", nullptr}, {"data", nullptr}}};
// Covers the section names of all layouts. A name that take_section reads must be listed here too,
// or it looks absent in every chunk.
const NbtSelector kSection{{{"Y", nullptr},
                            {"block_states", &kStates},
                            {"Palette", nullptr},
                            {"BlockStates", nullptr},
                            {"biomes", &kStates},
                            {"Blocks", nullptr},
                            {"Data", nullptr}}};
const NbtSelector kLevel{{{"xPos", nullptr}, {"zPos", nullptr}, {"Sections", &kSection}, {"Biomes", nullptr}}};
const NbtSelector kChunk{
    {{"xPos", nullptr}, {"zPos", nullptr}, {"yPos", nullptr}, {"sections", &kSection}, {"Level", &kLevel}}};
}  // namespace

std::expected<ChunkData, WorldMapError> parse_chunk(std::span<const std::uint8_t> bytes) {
  auto root = read_nbt_selected(bytes, &kChunk);
  if (!root) return std::unexpected(WorldMapError::nbt(root.error()));
  ChunkData out;

  NbtList* sections = list_of(find_mut(*root, "sections"));
  if (sections) {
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
    for (auto& s : *sections) {
      auto section = take_section(s);
      // yPos is the lowest level, so what lies below it has no place in the result.
      if (section.y >= *y) parsed.push_back(std::move(section));
    }
    out.sections = spread(std::move(parsed), *y);
    return out;
  }

  NbtValue* level = find_mut(*root, "Level");
  NbtList* legacy = level ? list_of(find_mut(*level, "Sections")) : nullptr;
  if (!legacy) return std::unexpected(WorldMapError::nbt("chunk format not recognized"));

  auto position = [&](std::string_view name) -> std::optional<std::int32_t> {
    // An entry at the root decides even when it is no integer; "Level" is asked just when the root
    // has none.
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
  for (const auto& s : *legacy) {
    if (has(s, "Palette") || has(s, "BlockStates")) palettes = true;
    if (has(s, "Blocks")) numeric = true;
  }
  // One section with a palette or packed states makes the whole chunk PaletteLegacy, as does a
  // chunk with neither form.
  out.format = (!palettes && numeric) ? ChunkFormat::NumericLegacy : ChunkFormat::PaletteLegacy;

  std::vector<ChunkSection> parsed;
  for (auto& s : *legacy) {
    auto section = take_section(s);
    // These layouts span 256 blocks, 16 sections from Y 0; others, such as Y -1, are dropped.
    if (section.y >= 0 && section.y <= 15) parsed.push_back(std::move(section));
  }
  out.sections = spread(std::move(parsed), 0);

  if (const NbtValue* biomes = level->find("Biomes")) {
    if (const auto* ints = biomes->as_ints(); ints && !ints->empty()) {
      // 1.13 and 1.14 still store the flat 16 x 16 grid, as ints.
      if (ints->size() == 256) {
        out.biomes = Biomes2D{*ints};
      } else {
        // Any other length is kept as it is, so readers must check their index; a full 256-block
        // height has 64 * 16 = 1024 cells.
        out.biomes = Biomes3D{*ints};
      }
    } else if (const auto* b = biomes->as_bytes()) {
      // Below 1024 bytes each byte is one id, unsigned, so 200 stays 200. From there on four bytes
      // make one id: 4096 bytes give 1024 cells.
      if (b->size() < 1024) {
        out.biomes = Biomes2D{std::vector<std::int32_t>(b->begin(), b->end())};
      } else {
        std::vector<std::int32_t> ids(b->size() / 4);
        for (std::size_t i = 0; i < ids.size(); ++i) {
          std::uint32_t v;
          std::memcpy(&v, b->data() + i * 4, 4);
          // The ids are stored big-endian, so on a little-endian machine 00 00 00 07 loads as
          // 0x07000000 and swaps to 7.
          ids[i] = static_cast<std::int32_t>(std::byteswap(v));
        }
        out.biomes = Biomes3D{std::move(ids)};
      }
    }
  }
  return out;
}

}  // namespace tovel::worldmap
