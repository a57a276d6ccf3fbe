#include "scan_input.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "nbt_reader.hpp"

namespace tovel::worldmap::scan_detail {

namespace {
// A damaged chunk can make any of these huge; what a sound chunk needs is kept
// for the next one, anything beyond is given back.
template <class T>
void empty_out(std::vector<T>& v, std::size_t keep_bytes = 16u << 10) {
  if (v.capacity() * sizeof(T) > keep_bytes) {
    std::vector<T>().swap(v);
  } else {
    v.clear();
  }
}
}  // namespace

void ScanSection::clear() {
  y = 0;
  empty_out(palette);
  empty_out(block_data);
  empty_out(biome_tints);
  empty_out(biome_data);
  has_blocks = has_meta = false;
  empty_out(blocks);
  empty_out(block_meta);
}

ScanSection& ScanChunk::add_section() {
  if (used_ == pool_.size()) pool_.push_back(std::make_unique<ScanSection>());
  ScanSection& s = *pool_[used_++];
  s.clear();
  return s;
}

void ScanChunk::clear() {
  chunk_x = chunk_z = 0;
  format = ChunkFormat::Modern;
  biomes = std::monostate{};
  empty_out(sections);
  if (pool_.size() > kKeptSections) pool_.resize(kKeptSections);
  used_ = 0;
}

namespace {

StateColor color_of(const MapWorld& world, const BlockState& state) {
  return world.block_colors.resolve(world.tables, state);
}

std::vector<BiomeTint> tints_of(const MapWorld& world, const std::vector<std::string>& names) {
  std::vector<BiomeTint> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(world.tables.named_tint(n).value_or(BiomeTint{}));
  return out;
}

}  // namespace

void scan_input_from(const MapWorld& world, const ChunkData& chunk, ScanChunk& out) {
  out.clear();
  out.chunk_x = chunk.chunk_x;
  out.chunk_z = chunk.chunk_z;
  out.format = chunk.format;
  out.biomes = chunk.biomes;
  for (const auto& s : chunk.sections) {
    ScanSection& v = out.add_section();
    v.y = s.y;
    v.palette.reserve(s.palette.size());
    for (const auto& st : s.palette) v.palette.push_back(color_of(world, st));
    v.block_data = s.block_data;
    v.biome_tints = tints_of(world, s.biome_palette);
    v.biome_data = s.biome_data;
    if (s.blocks) {
      v.has_blocks = true;
      v.blocks = *s.blocks;
    }
    if (s.block_meta) {
      v.has_meta = true;
      v.block_meta = *s.block_meta;
    }
    out.sections.push_back(&v);
  }
}

// ---- straight from the bytes -------------------------------------------------------
//
// The walk below follows the tree reader's selection for chunks step by step:
// every byte is read through with the same checks at the same nesting depth,
// an entry's first occurrence is the one used (as lookups in a tree find the
// first), and the values are interpreted as parse_chunk interprets them.

namespace {

using nbt_detail::Reader;

// Entries of a compound already seen, by the caller's numbering.
struct Seen {
  std::uint32_t bits = 0;
  bool first(int i) {
    const bool fresh = !((bits >> i) & 1u);
    bits |= 1u << i;
    return fresh;
  }
};

template <class Fn>
bool each_entry(Reader& r, int depth, Fn&& fn) {
  if (depth > kMaxNbtDepth) return r.fail(fmt::format("NBT nested deeper than {} levels", kMaxNbtDepth));
  std::string converted;
  while (true) {
    std::uint8_t tag = 0;
    if (!r.u8(tag)) return false;
    if (tag == 0) return true;
    if (tag > 12) return r.fail(fmt::format("unknown NBT tag id {}", tag));
    std::string_view name;
    if (!r.string_view_of(name, converted)) return false;
    if (!fn(tag, name)) return false;
  }
}

// Byte, Short, Int and the low half of a Long; nothing for other tags.
bool read_int(Reader& r, std::uint8_t tag, int depth, std::optional<std::int32_t>& out) {
  out.reset();
  switch (tag) {
    case 1: {
      std::int8_t v = 0;
      if (!r.be(v)) return false;
      out = v;
      return true;
    }
    case 2: {
      std::int16_t v = 0;
      if (!r.be(v)) return false;
      out = v;
      return true;
    }
    case 3: {
      std::int32_t v = 0;
      if (!r.be(v)) return false;
      out = v;
      return true;
    }
    case 4: {
      std::uint64_t v = 0;
      if (!r.be(v)) return false;
      out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      return true;
    }
  }
  return r.skip(tag, depth);
}

// A LongArray's values, or a ByteArray read as big-endian words; empty for other tags.
bool read_words(Reader& r, std::uint8_t tag, int depth, std::vector<std::uint64_t>& out) {
  out.clear();
  if (tag == 12) return r.array(out);
  if (tag != 7) return r.skip(tag, depth);
  const std::uint8_t* at = r.position();
  if (!r.skip(tag, depth)) return false;
  std::uint32_t n = 0;
  std::memcpy(&n, at, 4);
  n = std::byteswap(n);
  out.resize(n / 8);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint64_t w;
    std::memcpy(&w, at + 4 + i * 8, 8);
    out[i] = std::byteswap(w);
  }
  return true;
}

bool read_bytes(Reader& r, std::uint8_t tag, int depth, bool& has, std::vector<std::uint8_t>& out) {
  if (tag != 7) return r.skip(tag, depth);
  const std::uint8_t* at = r.position();
  if (!r.skip(tag, depth)) return false;
  std::uint32_t n = 0;
  std::memcpy(&n, at, 4);
  n = std::byteswap(n);
  has = true;
  out.assign(at + 4, at + 4 + n);
  return true;
}

// A block state as parse_block_state takes it from its compound.
BlockState block_state_of(NbtCompound& entry) {
  BlockState out;
  if (NbtValue* name = const_cast<NbtValue*>(nbt_find(entry, "Name"))) {
    if (auto* s = std::get_if<std::string>(&name->data)) out.name = std::move(*s);
  }
  if (NbtValue* props = const_cast<NbtValue*>(nbt_find(entry, "Properties"))) {
    if (auto* c = std::get_if<NbtCompound>(&props->data)) {
      out.properties.reserve(c->size());
      for (auto& [key, value] : *c) {
        if (auto* s = std::get_if<std::string>(&value.data)) out.properties.emplace_back(std::move(key), std::move(*s));
      }
    }
  }
  return out;
}

// Palette colours by the bytes of their entries, kept per thread for the few
// worlds it drew last: threads never wait for each other, and a world whose
// chunks repeat a handful of states resolves each once per thread. An open
// table over one buffer of keys: no allocation per entry, and starting over
// (another world, or a world of more states than it holds) keeps the memory.
class EncodedMemo {
 public:
  static EncodedMemo& of(std::uint64_t world) {
    thread_local std::array<EncodedMemo, 8> recent;
    thread_local std::uint64_t tick = 0;
    EncodedMemo* pick = &recent[0];
    for (auto& m : recent) {
      if (m.world_ == world) {
        pick = &m;
        break;
      }
      if (m.used_ < pick->used_) pick = &m;
    }
    if (pick->world_ != world) {
      pick->release();
      pick->world_ = world;
    }
    pick->used_ = ++tick;
    return *pick;
  }

  std::optional<StateColor> find(std::string_view key, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint64_t h = hash | 1;  // 0 marks an empty slot
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.hash == 0) return std::nullopt;
      if (s.hash == h && s.length == key.size() && std::memcmp(keys_.data() + s.offset, key.data(), key.size()) == 0)
        return s.color;
    }
  }

  void insert(std::string_view key, std::size_t hash, StateColor color) {
    if (count_ + 1 > slots_.size() / 2) grow();
    const std::uint64_t h = hash | 1;
    std::size_t i = h & (slots_.size() - 1);
    while (slots_[i].hash != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{h, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()), color};
    keys_.insert(keys_.end(), key.begin(), key.end());
    ++count_;
  }

 private:
  // Worlds of every state there is (a test world) would grow it without end.
  static constexpr std::size_t kMaxSlots = 1u << 13;
  static constexpr std::size_t kMaxKeyBytes = 1u << 20;

  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    StateColor color;
  };

  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    keys_.clear();
    count_ = 0;
  }

  // Another world: a large table is given back rather than wiped, since this
  // thread may never draw so many states again.
  void release() {
    if (slots_.size() > 1024 || keys_.capacity() > (64u << 10)) {
      std::vector<Slot>().swap(slots_);
      std::vector<char>().swap(keys_);
      count_ = 0;
    } else {
      clear();
    }
  }

  void grow() {
    if (slots_.size() >= kMaxSlots || keys_.size() > kMaxKeyBytes) {
      clear();
      if (!slots_.empty()) return;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(old.size() * 2, 256), Slot{});
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & (slots_.size() - 1);
      while (slots_[i].hash != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::uint64_t world_ = 0;
  std::uint64_t used_ = 0;
  std::size_t count_ = 0;
  std::vector<Slot> slots_;  // a power of two long, at most half full
  std::vector<char> keys_;
};

class ChunkWalk {
 public:
  ChunkWalk(const MapWorld& world, std::span<const std::uint8_t> bytes)
      : world_(world),
        r_(bytes.data(), bytes.data() + bytes.size()),
        begin_(bytes.data()),
        end_(bytes.data() + bytes.size()),
        memo_(EncodedMemo::of(world.id)) {}

  bool read(ScanChunk& out);

 private:
  // A stored section by its level, in list order. A section that would draw
  // nothing in either form still hides earlier ones of its level, so it stays
  // as a level alone, without its storage.
  struct Stored {
    std::int32_t y = 0;
    ScanSection* section = nullptr;  // null: nothing to draw
  };
  struct Sections {
    std::vector<Stored> stored;
    bool palette_keys = false;  // some section has a "Palette" or "BlockStates" entry, of any kind
    bool blocks_key = false;    // some section has a "Blocks" entry
    void add(Stored s) {
      // Levels in a row that draw nothing: the last stands for them all.
      if (!s.section && !stored.empty() && !stored.back().section && stored.back().y == s.y) return;
      stored.push_back(s);
    }
  };

  // Sections sorted by Y, the last one stored for a level standing for it, as
  // the chunk reader lays them over levels; those that `keep` accepts.
  template <class Keep>
  static void order_sections(ScanChunk& out, std::vector<Stored>& stored, Keep keep) {
    std::erase_if(stored, [&](const Stored& s) { return !keep(s.y); });
    std::stable_sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.y < b.y; });
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (i + 1 < stored.size() && stored[i + 1].y == stored[i].y) continue;
      if (stored[i].section) out.sections.push_back(stored[i].section);
    }
  }

  // A list at `depth` whose compound elements go to `element`; other elements to `other`.
  template <class Element, class Other>
  bool list(int depth, Element&& element, Other&& other) {
    std::uint8_t type = 0;
    std::uint32_t n = 0;
    if (!r_.list_header(type, n, depth)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (type == 10) {
        if (!element(depth + 1)) return false;
      } else {
        if (!r_.skip(type, depth + 1)) return false;
        other();
      }
    }
    return true;
  }

  bool palette(std::uint8_t tag, int depth, std::vector<StateColor>& out);
  bool palette_entry(int depth, std::vector<StateColor>& out);
  bool entry_views(Reader& r, int depth, std::string_view& name,
                   std::vector<std::pair<std::string_view, std::string_view>>& properties, bool& plain);
  bool states(int depth, std::vector<StateColor>& palette, std::vector<std::uint64_t>& data);
  bool biomes(int depth, ScanSection& s);
  bool section(int depth, ScanSection& s, Sections& into);
  bool sections(int depth, Sections& into);

  const MapWorld& world_;
  Reader r_;
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  EncodedMemo& memo_;
  ScanChunk* out_ = nullptr;
};

// An entry's colour by its bytes: the entry is read with every check (which
// also finds its end), and bytes this thread has seen for the world before
// are a state already resolved.
bool ChunkWalk::palette_entry(int depth, std::vector<StateColor>& out) {
  const std::uint8_t* start = r_.position();
  std::string_view name;
  thread_local std::vector<std::pair<std::string_view, std::string_view>> properties;
  bool plain = true;
  empty_out(properties);
  if (!entry_views(r_, depth, name, properties, plain)) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(start), static_cast<std::size_t>(r_.position() - start));
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  if (auto hit = memo_.find(bytes, hash)) {
    out.push_back(*hit);
    return true;
  }
  StateColor c;
  if (plain) {
    c.color = resolve_block_color_of(world_.tables, name, properties);
    for (const auto& [k, v] : properties) c.waterlogged = c.waterlogged || (k == "waterlogged" && v == "true");
  } else {
    // Text the game wrote in its own UTF-8 form: read again into owned strings.
    Reader again(start, end_);
    NbtCompound entry;
    if (!again.compound(entry, depth)) return r_.fail(again.error());
    c = world_.block_colors.resolve(world_.tables, block_state_of(entry));
  }
  memo_.insert(bytes, hash, c);
  out.push_back(c);
  return true;
}

// A palette entry's name and string properties as views of the input, read
// with every check of the tree reader. `plain` turns false when some text had
// to be converted and so cannot be viewed in place.
bool ChunkWalk::entry_views(Reader& r, int depth, std::string_view& name,
                            std::vector<std::pair<std::string_view, std::string_view>>& properties, bool& plain) {
  name = {};
  properties.clear();
  auto in_input = [&](std::string_view v) {
    return v.empty() || (reinterpret_cast<const std::uint8_t*>(v.data()) >= begin_ &&
                         reinterpret_cast<const std::uint8_t*>(v.data()) < end_);
  };
  Seen seen;
  std::string converted;
  return each_entry(r, depth, [&](std::uint8_t tag, std::string_view key) {
    if (key == "Name" && seen.first(0)) {
      if (tag != 8) return r.skip(tag, depth);
      if (!r.string_view_of(name, converted)) return false;
      plain = plain && in_input(name);
      return true;
    }
    if (key == "Properties" && seen.first(1)) {
      if (tag != 10) return r.skip(tag, depth);
      std::string converted_value;
      return each_entry(r, depth + 1, [&](std::uint8_t t, std::string_view k) {
        if (t != 8) return r.skip(t, depth + 1);
        std::string_view v;
        if (!r.string_view_of(v, converted_value)) return false;
        plain = plain && in_input(k) && in_input(v);
        properties.emplace_back(k, v);
        return true;
      });
    }
    return r.skip(tag, depth);
  });
}

bool ChunkWalk::palette(std::uint8_t tag, int depth, std::vector<StateColor>& out) {
  out.clear();
  if (tag != 9) return r_.skip(tag, depth);
  std::optional<StateColor> nameless;  // elements that are not compounds: a state without a name
  return list(
      depth, [&](int d) { return palette_entry(d, out); },
      [&] {
        if (!nameless) nameless = world_.block_colors.resolve(world_.tables, BlockState{});
        out.push_back(*nameless);
      });
}

bool ChunkWalk::states(int depth, std::vector<StateColor>& palette_out, std::vector<std::uint64_t>& data) {
  Seen seen;
  return each_entry(r_, depth, [&](std::uint8_t tag, std::string_view name) {
    if (name == "palette" && seen.first(0)) return palette(tag, depth, palette_out);
    if (name == "data" && seen.first(1)) return read_words(r_, tag, depth, data);
    return r_.skip(tag, depth);
  });
}

bool ChunkWalk::biomes(int depth, ScanSection& s) {
  Seen seen;
  return each_entry(r_, depth, [&](std::uint8_t tag, std::string_view name) {
    if (name == "palette" && seen.first(0)) {
      if (tag != 9) return r_.skip(tag, depth);
      std::uint8_t type = 0;
      std::uint32_t n = 0;
      if (!r_.list_header(type, n, depth)) return false;
      if (type != 8) {
        for (std::uint32_t i = 0; i < n; ++i) {
          if (!r_.skip(type, depth + 1)) return false;
        }
        return true;
      }
      std::string converted;
      for (std::uint32_t i = 0; i < n; ++i) {
        std::string_view biome;
        if (!r_.string_view_of(biome, converted)) return false;
        s.biome_tints.push_back(world_.tables.named_tint(biome).value_or(BiomeTint{}));
      }
      return true;
    }
    if (name == "data" && seen.first(1)) return read_words(r_, tag, depth, s.biome_data);
    return r_.skip(tag, depth);
  });
}

bool ChunkWalk::section(int depth, ScanSection& s, Sections& keys) {
  Seen seen;
  bool have_states = false;
  std::vector<StateColor> legacy_palette;
  std::vector<std::uint64_t> legacy_data;
  const bool ok = each_entry(r_, depth, [&](std::uint8_t tag, std::string_view name) {
    if (name == "Y" && seen.first(0)) {
      std::optional<std::int32_t> y;
      if (!read_int(r_, tag, depth, y)) return false;
      s.y = y.value_or(0);
      return true;
    }
    if (name == "block_states" && seen.first(1)) {
      have_states = true;
      if (tag != 10) return r_.skip(tag, depth);
      return states(depth + 1, s.palette, s.block_data);
    }
    if (name == "Palette" && seen.first(2)) {
      keys.palette_keys = true;
      return palette(tag, depth, legacy_palette);
    }
    if (name == "BlockStates" && seen.first(3)) {
      keys.palette_keys = true;
      return read_words(r_, tag, depth, legacy_data);
    }
    if (name == "biomes" && seen.first(4)) {
      if (tag != 10) return r_.skip(tag, depth);
      return biomes(depth + 1, s);
    }
    if (name == "Blocks" && seen.first(5)) {
      keys.blocks_key = true;
      return read_bytes(r_, tag, depth, s.has_blocks, s.blocks);
    }
    if (name == "Data" && seen.first(6)) return read_bytes(r_, tag, depth, s.has_meta, s.block_meta);
    return r_.skip(tag, depth);
  });
  if (!ok) return false;
  if (!have_states) {
    s.palette = std::move(legacy_palette);
    s.block_data = std::move(legacy_data);
  }
  return true;
}

bool ChunkWalk::sections(int depth, Sections& into) {
  return list(
      depth,
      [&](int d) {
        ScanSection& s = out_->add_section();
        if (!section(d, s, into)) return false;
        if (s.palette.empty() && s.blocks.empty()) {
          out_->drop_last_section();
          into.add({s.y, nullptr});
        } else {
          into.add({s.y, &s});
        }
        return true;
      },
      [&] {
        into.add({0, nullptr});
      });  // not a compound: an empty section at Y 0
}

bool ChunkWalk::read(ScanChunk& out) {
  out.clear();
  out_ = &out;
  std::uint8_t tag = 0;
  if (!r_.u8(tag) || tag != 10) return false;
  std::string converted;
  std::string_view root_name;
  if (!r_.string_view_of(root_name, converted)) return false;

  std::optional<std::int32_t> x, z, y, level_x, level_z;
  bool root_x = false, root_z = false, modern = false, legacy = false;
  Sections modern_sections, legacy_sections;
  std::vector<std::int32_t> biome_ints;
  std::vector<std::uint8_t> biome_bytes;
  bool have_biome_ints = false, have_biome_bytes = false;

  Seen seen;
  const bool ok = each_entry(r_, 1, [&](std::uint8_t t, std::string_view name) {
    if (name == "xPos" && seen.first(0)) {
      root_x = true;
      return read_int(r_, t, 1, x);
    }
    if (name == "zPos" && seen.first(1)) {
      root_z = true;
      return read_int(r_, t, 1, z);
    }
    if (name == "yPos" && seen.first(2)) return read_int(r_, t, 1, y);
    if (name == "sections" && seen.first(3)) {
      if (t != 9) return r_.skip(t, 1);
      modern = true;
      return sections(1, modern_sections);
    }
    if (name == "Level" && seen.first(4)) {
      if (t != 10) return r_.skip(t, 1);
      Seen level;
      return each_entry(r_, 2, [&](std::uint8_t lt, std::string_view lname) {
        if (lname == "xPos" && level.first(0)) return read_int(r_, lt, 2, level_x);
        if (lname == "zPos" && level.first(1)) return read_int(r_, lt, 2, level_z);
        if (lname == "Sections" && level.first(2)) {
          if (lt != 9) return r_.skip(lt, 2);
          legacy = true;
          return sections(2, legacy_sections);
        }
        if (lname == "Biomes" && level.first(3)) {
          if (lt == 11) {
            have_biome_ints = true;
            return r_.array(biome_ints);
          }
          if (lt == 7) {
            bool has = false;
            if (!read_bytes(r_, lt, 2, has, biome_bytes)) return false;
            have_biome_bytes = true;
            return true;
          }
        }
        return r_.skip(lt, 2);
      });
    }
    return r_.skip(t, 1);
  });
  if (!ok) return false;

  if (modern) {
    if (!x || !z || !y) return false;
    out.chunk_x = *x;
    out.chunk_z = *z;
    out.format = ChunkFormat::Modern;
    order_sections(out, modern_sections.stored, [&](std::int32_t level) {
      const std::int64_t above = static_cast<std::int64_t>(level) - *y;
      return above >= 0 && above < 256;
    });
    return true;
  }
  if (!legacy) return false;
  const auto px = root_x ? x : level_x;
  const auto pz = root_z ? z : level_z;
  if (!px || !pz) return false;
  out.chunk_x = *px;
  out.chunk_z = *pz;
  const bool palettes = legacy_sections.palette_keys, numeric = legacy_sections.blocks_key;
  out.format = (!palettes && numeric) ? ChunkFormat::NumericLegacy : ChunkFormat::PaletteLegacy;
  order_sections(out, legacy_sections.stored, [](std::int32_t level) { return level >= 0 && level <= 15; });

  if (have_biome_ints && !biome_ints.empty()) {
    // 1.13 and 1.14 still store the flat 16 x 16 grid, as ints.
    if (biome_ints.size() == 256) {
      out.biomes = Biomes2D{std::move(biome_ints)};
    } else {
      out.biomes = Biomes3D{std::move(biome_ints)};
    }
  } else if (have_biome_bytes) {
    if (biome_bytes.size() < 1024) {
      out.biomes = Biomes2D{std::vector<std::int32_t>(biome_bytes.begin(), biome_bytes.end())};
    } else {
      std::vector<std::int32_t> ids(biome_bytes.size() / 4);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        std::uint32_t v;
        std::memcpy(&v, biome_bytes.data() + i * 4, 4);
        ids[i] = static_cast<std::int32_t>(std::byteswap(v));
      }
      out.biomes = Biomes3D{std::move(ids)};
    }
  }
  return true;
}

}  // namespace

bool read_scan_input(const MapWorld& world, std::span<const std::uint8_t> bytes, ScanChunk& out) {
  return ChunkWalk(world, bytes).read(out);
}

}  // namespace tovel::worldmap::scan_detail
