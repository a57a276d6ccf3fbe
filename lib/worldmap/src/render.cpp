/*
 * Draws the blocks around a centre point as an RGBA image seen from above. render_region_area
 * takes each chunk from RegionCache or reads it from its region file, and scan_columns reduces it
 * to 256 columns holding the surface colour, the floor under any water and their heights. The
 * columns are then laid out by pixel, and a last pass blends water and shades slopes, which needs
 * the neighbouring columns in place first. Chunks load and rows finish in parallel, each task
 * writing only its own slots, while the caches shared between tasks are guarded by locks.
 */
#include "tovel/worldmap/render.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include <tbb/parallel_for.h>

#include "scan_input.hpp"
#include "tovel/worldmap/packed.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::worldmap {

// ---- caches -------------------------------------------------------------------

void RegionCache::touch(RegionEntry& entry) { recency_.splice(recency_.end(), recency_, entry.recency); }

// Finds or creates the region's entry and makes it the newest. The caller must hold `mutex_`. Each
// entry in `regions_` has exactly one node in `recency_` and keeps an iterator to it; splicing
// moves the node without invalidating that iterator.
RegionCache::RegionEntry& RegionCache::used(const Key& key) {
  auto it = regions_.find(key);
  if (it == regions_.end()) {
    it = regions_.emplace(key, RegionEntry{}).first;
    it->second.recency = recency_.insert(recency_.end(), key);
  } else {
    touch(it->second);
  }
  return it->second;
}

// Returns the cached chunk or runs `load` once, however many threads ask for it meanwhile. `load`
// runs without the lock, so other chunks stay available, but it must not ask for the same chunk
// again: it would wait for itself. A null result is shared with the waiting threads but not
// cached, so a later call tries again.
ChunkColumnsPtr RegionCache::get(std::int32_t rx, std::int32_t rz, int slot, const Loader& load) {
  const Key key{rx, rz};
  std::promise<ChunkColumnsPtr> promise;
  {
    std::unique_lock lock(mutex_);
    if (auto& held = used(key).chunks[slot]) return held;
    auto pending = loading_.find({rx, rz, slot});
    if (pending != loading_.end()) {
      // The future is copied before unlocking, because the loading thread may erase the map entry
      // as soon as the lock is free.
      auto wait_for = pending->second;
      lock.unlock();
      return wait_for.get();
    }
    // Registered under the same lock as the lookups above, so two threads cannot both decide to
    // load this chunk.
    loading_.emplace(std::tuple{rx, rz, slot}, promise.get_future().share());
  }

  ChunkColumnsPtr loaded;
  try {
    loaded = load();
  } catch (...) {
    loaded = nullptr;  // a chunk that cannot be read is an empty chunk, never a failed render
  }

  {
    std::lock_guard lock(mutex_);
    // Erasing the pending load and storing its chunk happen under one lock, so a thread arriving
    // now finds one or the other and does not load a second time.
    loading_.erase({rx, rz, slot});
    if (loaded) {
      auto it = regions_.find(key);
      if (it == regions_.end()) {  // evicted while loading: it comes back as the newest
        it = regions_.emplace(key, RegionEntry{}).first;
        it->second.recency = recency_.insert(recency_.end(), key);
      }
      // Counts only a slot going from empty to filled, which keeps `total_` equal to the sum of
      // the regions' `loaded`.
      if (!it->second.chunks[slot]) {
        it->second.chunks[slot] = loaded;
        ++it->second.loaded;
        ++total_;
      }
      // Evicts whole regions, the least recently used first. With a capacity of 1000, a total of
      // 1001 and 300 chunks in the oldest region, 701 remain. The region just loaded into can go
      // too if it is the oldest or the only one; the caller still gets its chunk through `loaded`.
      while (total_ > capacity_ && !recency_.empty()) {
        Key oldest = recency_.front();
        recency_.pop_front();
        auto victim = regions_.find(oldest);
        total_ -= std::min(total_, victim->second.loaded);
        regions_.erase(victim);
      }
    }
  }
  // Reached for failed loads as well, since the catch above turns them into null; otherwise the
  // waiting threads would get a broken promise.
  promise.set_value(loaded);
  return loaded;
}

// Copies the region's chunk pointers under one lock, indexed by slot with null for chunks not
// held. The copies keep the chunks alive even if the region is evicted afterwards. This counts as
// a use, and creates an empty entry for a region not seen before.
std::vector<ChunkColumnsPtr> RegionCache::held(std::int32_t rx, std::int32_t rz) {
  const Key key{rx, rz};
  std::lock_guard lock(mutex_);
  const auto& chunks = used(key).chunks;
  return std::vector<ChunkColumnsPtr>(chunks.begin(), chunks.end());
}

std::size_t RegionCache::chunk_count() const {
  std::lock_guard lock(mutex_);
  return total_;
}

// An entry exists once get or held has asked for the region, so this can be true with no chunk
// loaded. Asking here does not make the region newer.
bool RegionCache::holds_region(std::int32_t rx, std::int32_t rz) const {
  std::lock_guard lock(mutex_);
  return regions_.contains({rx, rz});
}

// Looks the state up by a key of its name and properties in the given order, such as
// minecraft:oak_log, a separator, then axis=y. The same properties in another order only cost a
// second entry. `tables` is not part of the key, so one cache must be used with one set of tables.
StateColor BlockColorCache::resolve(const ColorTables& tables, const BlockState& state) {
  thread_local std::string key;
  key.assign(state.name);
  for (const auto& [k, v] : state.properties) {
    key.push_back('\x1f');
    key.append(k);
    key.push_back('=');
    key.append(v);
  }
  // Spreading keys over shards, each with its own lock, lets threads storing different states
  // mostly avoid each other; lookups of known states take only a shared lock.
  auto& shard = shards_[std::hash<std::string>{}(key) % shards_.size()];
  {
    std::shared_lock lock(shard.mutex);
    if (auto it = shard.colors.find(key); it != shard.colors.end()) return it->second;
  }
  // Computed with no lock held. Two threads may both do it for a new state, but they reach the
  // same colour, and emplace keeps the first.
  StateColor c{resolve_block_color(tables, state.name, state.properties), false};
  for (const auto& [k, val] : state.properties) {
    if (k == "waterlogged" && val == "true") c.waterlogged = true;
  }
  std::unique_lock lock(shard.mutex);
  shard.colors.emplace(key, c);
  return c;
}

namespace {
// Atomic, so worlds built on different threads get different ids. The constructor adds one, so the
// first world has id 1.
std::atomic<std::uint64_t> next_world_id{0};
}  // namespace

// `t` must not be null: it is dereferenced while the members are initialised. Members are
// initialised in the order the class declares them, so `shared_tables` has to be declared before
// `tables`.
MapWorld::MapWorld(std::filesystem::path dir, LevelInfo info, std::shared_ptr<const ColorTables> t,
                   std::size_t chunk_capacity)
    : region_dir(std::move(dir)),
      level(info),
      shared_tables(std::move(t)),
      tables(*shared_tables),
      id(next_world_id.fetch_add(1) + 1),
      regions(chunk_capacity) {
  water = resolve_block_color(tables, "minecraft:water", {});
  // One colour for each of the 256 block ids times 16 metadata values, indexed by id * 16 +
  // metadata. Combinations missing from the table keep the default colour, and keys beyond the
  // range are ignored.
  legacy_colors.assign(4096, BlockColor{});
  if (tables.legacy_blocks) {
    for (const auto& [key, color] : *tables.legacy_blocks) {
      if (key < legacy_colors.size()) legacy_colors[key] = color;
    }
  }
}

// ---- column scan ------------------------------------------------------------------

namespace {

using scan_detail::ScanChunk;
using scan_detail::ScanSection;

// What the scan works out once per section. It only borrows the section, so it is valid no longer
// than the ScanChunk being scanned.
struct SectionView {
  const ScanSection* section = nullptr;
  PackedLayout layout;
  PackedLayout biome_layout_;
  bool any_visible = false;  // false: every block of the section is transparent or absent
};

// Biome tint for the two older formats. A flat map has one id per column: x 5, z 9 is index 9 * 16
// + 5 = 149. The other kind has one per 4x4x4 cell: the same column at height 70 is 17 * 16 + 2 *
// 4 + 1 = 281. An index past the stored data falls back to id 0, and an id without a tint to the
// default one.
BiomeTint legacy_tint(const MapWorld& world, const ScanChunk& chunk, int x, int z, std::int32_t y) {
  int id = 0;
  if (const auto* flat = std::get_if<Biomes2D>(&chunk.biomes)) {
    std::size_t i = static_cast<std::size_t>(z * 16 + x);
    if (i < flat->ids.size()) id = flat->ids[i];
  } else if (const auto* cells = std::get_if<Biomes3D>(&chunk.biomes)) {
    std::size_t i = static_cast<std::size_t>((std::clamp(y, 0, 255) >> 2) * 16 + (z >> 2) * 4 + (x >> 2));
    if (i < cells->ids.size()) id = std::clamp(cells->ids[i], 0, 255);
  }
  id = std::clamp(id, 0, 255);
  return world.tables.numeric_tint(id).value_or(BiomeTint{});
}

}  // namespace

// Reduces a chunk to two sets of 256 columns. `dry` takes the first visible block from the top,
// water included. `wet` also follows water down to the first visible block that is not water,
// recording both colours and heights. The sections must be ordered from the lowest to the highest,
// because they are walked backwards. A chunk with nothing visible gives default columns, not null.
ChunkColumnsPtr scan_detail::scan_columns(const MapWorld& world, const ScanChunk& chunk) {
  auto out = std::make_shared<ChunkColumns>();
  out->chunk_x = chunk.chunk_x;
  out->chunk_z = chunk.chunk_z;
  const bool numeric = chunk.format == ChunkFormat::NumericLegacy;
  const bool modern = chunk.format == ChunkFormat::Modern;

  thread_local std::vector<SectionView> views;
  // The vector keeps its memory between calls, but its old entries point into a chunk that may be
  // gone, so they are dropped before anything reads them.
  views.clear();
  for (const ScanSection* s : chunk.sections) {
    SectionView v;
    v.section = s;
    if (numeric) {
      if (!s->has_blocks || s->blocks.empty()) continue;
      // Id 0 with metadata 0 is air; anything else may be drawn (or end the column).
      auto nonzero = [](const std::vector<std::uint8_t>& b) {
        return std::any_of(b.begin(), b.end(), [](std::uint8_t v) { return v != 0; });
      };
      v.any_visible = nonzero(s->blocks) || (s->has_meta && nonzero(s->block_meta));
    } else {
      if (s->palette.empty()) continue;
      v.layout = block_layout(s->block_data.size());
      for (const auto& e : s->palette) v.any_visible = v.any_visible || !e.color.transparent;
    }
    // The block layout follows from the length of the packed data, the biome layout from the
    // number of palette entries.
    if (modern) v.biome_layout_ = biome_layout(s->biome_tints.size());
    views.push_back(v);
  }

  // Sections from the top down, all 256 columns at a time: sections that hold
  // nothing visible are skipped whole, and the walk ends once every column has its floor.
  std::array<std::uint8_t, 256> state{};          // bit 0: dry found, bit 1: top recorded, bit 2: floor found
  // 0xFF rather than 1, so that a bitwise AND with a `seen` byte gives that byte back for an open
  // column and zero for a finished one.
  alignas(8) std::array<std::uint8_t, 256> open;  // 0xFF while a column has no floor yet
  open.fill(0xFF);
  int open_columns = 256;
  for (auto sv = views.rbegin(); sv != views.rend() && open_columns > 0; ++sv) {
    if (!sv->any_visible) continue;
    const ScanSection& s = *sv->section;
    // The whole section at once: its palette indices, then which blocks can be
    // seen (1) or are transparent or absent (0), so that a layer of air costs
    // a few word tests.
    thread_local std::array<std::uint16_t, 4096> indices;
    alignas(8) thread_local std::array<std::uint8_t, 4096> seen;
    const std::size_t palette_size = s.palette.size();
    if (numeric) {
      const std::size_t n = std::min<std::size_t>(4096, s.blocks.size());
      for (std::size_t i = 0; i < n; ++i) {
        // Metadata packs two blocks to a byte, the even one in the low half. Block 7 is the high
        // half of byte 3; id 35 with metadata 14 becomes index 35 * 16 + 14 = 574, and the largest
        // index, 4095, still fits `legacy_colors`.
        std::uint8_t meta = 0;
        if (s.has_meta && (i >> 1) < s.block_meta.size()) {
          const std::uint8_t b = s.block_meta[i >> 1];
          meta = (i & 1) ? (b >> 4) : (b & 0x0F);
        }
        indices[i] = static_cast<std::uint16_t>((s.blocks[i] << 4) | meta);
        seen[i] = !world.legacy_colors[indices[i]].transparent;
      }
      // Blocks past the end of a short array count as absent. Their `indices` still hold values
      // from an earlier section, but visit runs only where `seen` is 1 and so does not read them.
      std::fill(seen.begin() + static_cast<std::ptrdiff_t>(n), seen.end(), 0);
    } else {
      unpack_all(s.block_data, sv->layout, indices.data(), 4096);
      thread_local std::vector<std::uint8_t> shown;
      // Swapping with an empty vector gives the memory back, which resize alone would not do.
      if (shown.capacity() > (1u << 16)) std::vector<std::uint8_t>().swap(shown);  // a damaged section's
      shown.resize(palette_size);
      for (std::size_t k = 0; k < palette_size; ++k) shown[k] = !s.palette[k].color.transparent;
      // An index beyond the palette counts as not visible, which is what lets visit index the
      // palette without a check of its own.
      for (std::size_t i = 0; i < 4096; ++i) seen[i] = indices[i] < palette_size ? shown[indices[i]] : 0;
    }

    // Handles one visible block of a column that has no floor yet. It must be called from the top
    // down, since the first call for a column sets its surface. `col` is z * 16 + x, and `y` is
    // the height inside the section: y 15 in section -4 is block height -49.
    auto visit = [&](int col, int y) {
      const int x = col & 15, z = col >> 4;
      const std::int32_t block_y = s.y * 16 + y;
      const std::uint32_t i = static_cast<std::uint32_t>(y * 256 + col);
      BlockColor color;
      bool waterlogged = false;
      if (numeric) {
        color = world.legacy_colors[indices[i]];
      } else {
        const StateColor& entry = s.palette[indices[i]];
        color = entry.color;
        waterlogged = entry.waterlogged;
      }

      BiomeTint tint{};
      if (modern) {
        if (!s.biome_tints.empty()) {
          // Biomes are stored per 4x4x4 cell, 64 to a section: x 5, y 6, z 9 is entry 1 * 16 + 2 *
          // 4 + 1 = 25. A missing or out-of-range entry leaves the default tint.
          std::uint32_t j = static_cast<std::uint32_t>((y >> 2) * 16 + (z >> 2) * 4 + (x >> 2));
          auto b = packed_entry(s.biome_data, sv->biome_layout_, j);
          if (b && *b < s.biome_tints.size()) tint = s.biome_tints[*b];
        }
      } else {
        tint = legacy_tint(world, chunk, x, z, block_y);
      }
      const std::uint32_t tinted = apply_biome_tint(color.color, color.tint, tint);
      Column& wet = out->wet[col];
      if (!(state[col] & 1)) {
        out->dry[col].top = tinted;
        out->dry[col].floor_y = block_y;
        state[col] |= 1;
      }
      if (!(state[col] & 2)) {
        wet.top = tinted;
        wet.top_y = block_y;
        state[col] |= 2;
      }
      // Water leaves the column open, so the walk goes on down to look for the bed. If there is
      // none, the floor fields keep their initial values.
      if (color.water) return;
      // The block stands in water, so water becomes the surface and the block the floor. Putting
      // the floor one lower makes the two heights differ, which is how the render knows to blend
      // them, here at depth 1.
      if (waterlogged) {
        wet.top = apply_biome_tint(world.water.color, world.water.tint, tint);
        wet.floor = tinted;
        wet.top_y = block_y;
        wet.floor_y = block_y - 1;
      } else {
        // With no water above, surface and floor are the same block at the same height, and the
        // render shades it as land.
        wet.floor = tinted;
        wet.floor_y = block_y;
      }
      state[col] |= 4;
      // `open` takes the column out of the mask for the layers below and `open_columns` ends the
      // walk. They must change together, or the walk would stop early or run through sections for
      // nothing.
      open[col] = 0;
      --open_columns;
    };

    for (int y = 15; y >= 0 && open_columns > 0; --y) {
      const std::uint8_t* layer = seen.data() + y * 256;
      // Each of the 32 words covers 8 columns. A `seen` byte is 0 or 1, so a set bit is the lowest
      // of its byte, and the lowest one gives the column: in word 3, bit 16 is byte 2, column 3 *
      // 8 + 2 = 26. This mapping assumes little-endian loads. `b` may be read ahead of the visits
      // because a visit closes only its own column.
      for (int w = 0; w < 32; ++w) {
        std::uint64_t a, b;
        std::memcpy(&a, layer + w * 8, 8);
        std::memcpy(&b, open.data() + w * 8, 8);
        // Bytes of one where a visible block tops a column still open.
        for (std::uint64_t m = a & b; m != 0; m &= m - 1) visit(w * 8 + std::countr_zero(m) / 8, y);
      }
    }
  }
  return out;
}

// Turns an already parsed chunk into the same input the render reads straight from bytes. Both
// then go through scan_columns, so the rules for columns live in one place.
ChunkColumnsPtr scan_chunk(const MapWorld& world, const ChunkData& chunk) {
  ScanChunk input;
  scan_detail::scan_input_from(world, chunk, input);
  return scan_detail::scan_columns(world, input);
}

// ---- the render -------------------------------------------------------------------

RenderedMap render_region_area(const MapWorld& world, const RenderArea& area, const RenderOptions& options) {
  // A size of zero is drawn as one pixel. The arithmetic is 64-bit because a centre near the limit
  // of 32 bits plus half the size would overflow.
  const std::int64_t width = std::max<std::uint32_t>(area.width, 1);
  const std::int64_t height = std::max<std::uint32_t>(area.height, 1);
  const std::int64_t x0 = static_cast<std::int64_t>(area.center_x) - width / 2;
  const std::int64_t z0 = static_cast<std::int64_t>(area.center_z) - height / 2;
  const std::size_t pixels = static_cast<std::size_t>(width * height);

  // The right shift rounds down for negative coordinates too. A width of 100 centred on 0 covers
  // blocks -50 to 49, which are chunks -4 to 3, so 8 columns of chunks.
  const std::int64_t cz_first = z0 >> 4, cz_last = (z0 + height - 1) >> 4;
  const std::int64_t cx_first = x0 >> 4, cx_last = (x0 + width - 1) >> 4;
  const std::int64_t cols = cx_last - cx_first + 1;
  const std::int64_t chunk_rows = cz_last - cz_first + 1;
  const std::int64_t chunks = chunk_rows * cols;

  // Each region file is opened once per render (and read afresh by the next
  // one, so chunks the game adds meanwhile still appear), and what the cache
  // holds of the region is taken in one step: slots that neither hold a chunk
  // nor have one in the file then cost nothing.
  struct RegionView {
    // Null when the region could not be opened; chunks already cached are then still drawn. A
    // missing file is not null but a RegionFile without chunks.
    std::shared_ptr<const RegionFile> file;
    std::vector<ChunkColumnsPtr> held;
  };
  const std::int64_t rx_first = cx_first >> 5, rz_first = cz_first >> 5;
  const std::int64_t region_cols = (cx_last >> 5) - rx_first + 1;
  const std::int64_t region_rows = (cz_last >> 5) - rz_first + 1;
  std::vector<RegionView> regions(static_cast<std::size_t>(region_cols * region_rows));
  for (std::int64_t i = 0; i < region_cols * region_rows; ++i) {
    const auto rx = static_cast<std::int32_t>(rx_first + i % region_cols);
    const auto rz = static_cast<std::int32_t>(rz_first + i / region_cols);
    auto& view = regions[static_cast<std::size_t>(i)];
    if (auto opened = RegionFile::open(world.region_dir, rx, rz))
      view.file = std::make_shared<const RegionFile>(std::move(*opened));
    // Also marks every region of the area as newest before loading begins, so that eviction during
    // this render turns to other regions first.
    view.held = world.regions.held(rx, rz);
  }

  // Chunks load in parallel.
  std::vector<ChunkColumnsPtr> loaded(static_cast<std::size_t>(chunks));
  // Loads chunk `n`, counted row by row, into its own element of `loaded`, so the tasks need no
  // lock between them. Null stays there for a chunk that is absent or unreadable.
  auto load_chunk = [&](std::int64_t n) {
    const auto cz = static_cast<std::int32_t>(cz_first + n / cols);
    const auto cx = static_cast<std::int32_t>(cx_first + n % cols);
    const std::int32_t rx = cx >> 5, rz = cz >> 5;
    // Position in the 32x32 region. The mask works for negative coordinates as well: chunk -1,2
    // lies in region -1,0 at slot 2 * 32 + 31 = 95.
    const int slot = (cz & 31) * 32 + (cx & 31);
    const auto& view = regions[static_cast<std::size_t>((rz - rz_first) * region_cols + (rx - rx_first))];
    auto& into = loaded[static_cast<std::size_t>(n)];
    if (view.held[static_cast<std::size_t>(slot)]) {
      into = view.held[static_cast<std::size_t>(slot)];
      return;
    }
    const RegionFile* file = view.file.get();
    if (!file || !file->has_chunk(slot)) return;
    // get runs this function, if at all, before it returns, so capturing local variables by
    // reference is fine. Read errors and absent chunks both become null, and the next render tries
    // them again.
    into = world.regions.get(rx, rz, slot, [&]() -> ChunkColumnsPtr {
      auto bytes = file->read_chunk(slot, cx, cz);
      if (!bytes || !*bytes) return nullptr;
      // Read for drawing without building the chunk's tree; reused per thread.
      thread_local ScanChunk input;
      if (!scan_detail::read_scan_input(world, **bytes, input)) return nullptr;
      return scan_detail::scan_columns(world, input);
    });
  };
  if (chunks <= 4) {
    for (std::int64_t n = 0; n < chunks; ++n) load_chunk(n);
  } else {
    tbb::parallel_for(std::int64_t{0}, chunks, load_chunk);
  }

  // The columns laid out by pixel. Every pixel is written below, so the
  // buffer starts uninitialised.
  auto storage = std::make_unique_for_overwrite<std::byte[]>(pixels * sizeof(Column));
  // No constructor or destructor of Column runs on this storage, so Column has to stay a plain
  // type that can be written by assignment alone.
  Column* const buf = std::launder(reinterpret_cast<Column*>(storage.get()));
  // A chunk's data carries its own position, which may differ from the slot it was found in. Only
  // if each loaded chunk matches its place in the grid are the squares below disjoint, as filling
  // them in parallel requires.
  const bool in_place =
      std::all_of(loaded.begin(), loaded.end(), [&, n = std::int64_t{0}](const ChunkColumnsPtr& c) mutable {
        const std::int64_t i = n++;
        return !c || (c->chunk_x == cx_first + i % cols && c->chunk_z == cz_first + i / cols);
      });
  if (in_place) {
    // Each chunk covers its own square: rows of chunks fill their pixel rows side by side.
    auto fill_band = [&](std::int64_t r) {
      const std::int64_t cz = cz_first + r;
      // Clips the chunk to the image. With the first row at block -50, chunk row -4 would start at
      // -14 and end at 2, so it fills image rows 0 and 1.
      const std::int64_t pz_begin = std::max<std::int64_t>(0, cz * 16 - z0);
      const std::int64_t pz_end = std::min<std::int64_t>(height, cz * 16 + 16 - z0);
      for (std::int64_t c = 0; c < cols; ++c) {
        const std::int64_t cx = cx_first + c;
        const std::int64_t px_begin = std::max<std::int64_t>(0, cx * 16 - x0);
        const std::int64_t px_end = std::min<std::int64_t>(width, cx * 16 + 16 - x0);
        const auto& columns = loaded[static_cast<std::size_t>(r * cols + c)];
        for (std::int64_t pz = pz_begin; pz < pz_end; ++pz) {
          Column* row = buf + pz * width;
          // An absent chunk still has to be written, since the buffer holds no defined values
          // before this.
          if (!columns) {
            std::fill(row + px_begin, row + px_end, Column{});
            continue;
          }
          const auto& cells = options.water ? columns->wet : columns->dry;
          // Converts the pixel back to a cell of the chunk: with the image starting at block -50,
          // pixel 0 is cell -50 + 64 = 14 of chunk -4, and only cells 14 and 15 are copied from
          // each of its rows.
          const Column* from = cells.data() + (pz + z0 - cz * 16) * 16 + (px_begin + x0 - cx * 16);
          std::copy(from, from + (px_end - px_begin), row + px_begin);
        }
      }
    };
    if (chunks <= 4) {
      for (std::int64_t r = 0; r < chunk_rows; ++r) fill_band(r);
    } else {
      tbb::parallel_for(std::int64_t{0}, chunk_rows, fill_band);
    }
  } else {
    // A chunk stored in a slot that is not its own: copied in row order, so
    // that one chunk overwrites another predictably.
    std::fill(buf, buf + pixels, Column{});
    for (const auto& columns : loaded) {
      if (!columns) continue;
      const auto& cells = options.water ? columns->wet : columns->dry;
      for (int z = 0; z < 16; ++z) {
        // Uses the position from the chunk's data, which can lie anywhere, so each pixel is
        // checked against the image before it is written.
        const std::int64_t pz = static_cast<std::int64_t>(columns->chunk_z) * 16 + z - z0;
        if (pz < 0 || pz >= height) continue;
        for (int x = 0; x < 16; ++x) {
          const std::int64_t px = static_cast<std::int64_t>(columns->chunk_x) * 16 + x - x0;
          if (px < 0 || px >= width) continue;
          buf[static_cast<std::size_t>(pz * width + px)] = cells[z * 16 + x];
        }
      }
    }
  }

  RenderedMap out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  // Starts fully transparent, and pixels skipped below stay so.
  out.rgba.assign(pixels * 4, 0);

  // Reads the rows above and below from `buf`, which no longer changes, and writes only its own
  // row of `out`, so rows can run in any order. With water off, colours are used as they are,
  // without blending or shading.
  auto finish_row = [&](std::int64_t row) {
    for (std::int64_t col = 0; col < width; ++col) {
      const std::size_t at = static_cast<std::size_t>(row * width + col);
      std::uint32_t a = buf[at].top;
      if (a != 0 && options.water) {
        const std::int32_t h = buf[at].floor_y, t = buf[at].top_y;
        auto top_y = [&](std::int64_t r, std::int64_t c) { return buf[static_cast<std::size_t>(r * width + c)].top_y; };
        if (t != h) {
          // The floor's share `k` shrinks as the water deepens: 0.4875 at depth 1, 0.375 at depth
          // 10 and nothing from depth 40. With surface 60 and floor 160 in a channel at depth 20,
          // `k` is 0.25 and the result about 85.
          const std::int32_t depth = std::max(t - h, 1);
          const float k = std::clamp(0.5f - 0.0125f * static_cast<float>(depth), 0.0f, 1.0f);
          const std::uint32_t b = buf[at].floor;
          std::uint32_t mixed = 0;
          for (int s : {16, 8, 0}) {
            float v = static_cast<float>((a >> s) & 255) * (1 - k) + static_cast<float>((b >> s) & 255) * k;
            mixed |= (static_cast<std::uint32_t>(v) & 255) << s;
          }
          a = mixed;
        } else if (options.shading) {
          // One-pixel images have no neighbour in that direction: no slope there.
          std::int64_t dz = 0, dx = 0;
          // Positive where the ground rises towards larger x or z. Inside the image the two
          // neighbours are compared and the difference doubled: heights 64 and 66 give 4. At an
          // edge the pixel itself stands in for the missing neighbour and nothing is doubled.
          if (height > 1) {
            if (row == 0)
              dz = top_y(row + 1, col) - h;
            else if (row == height - 1)
              dz = h - top_y(row - 1, col);
            else
              dz = 2 * (static_cast<std::int64_t>(top_y(row + 1, col)) - top_y(row - 1, col));
          }
          if (width > 1) {
            if (col == 0)
              dx = top_y(row, col + 1) - h;
            else if (col == width - 1)
              dx = h - top_y(row, col - 1);
            else
              dx = 2 * (static_cast<std::int64_t>(top_y(row, col + 1)) - top_y(row, col - 1));
          }
          // Limits the effect of a cliff to 64 steps of brightness either way, after the factor of
          // 8 below.
          float s = std::clamp(static_cast<float>(dx + dz), -8.0f, 8.0f);
          if (options.altitude_shading) {
            // Adds light with height and takes it away below 64: height 128 adds 3, which
            // brightens flat ground by 24, and height 0 subtracts 3. The upper limit is reached at
            // height 320.
            s += std::clamp(static_cast<float>(h - 64) * 12.0f / 256.0f, -4.0f, 12.0f);
          }
          const int delta = static_cast<int>(s * 8);
          std::uint32_t shaded = 0;
          for (int sh : {16, 8, 0}) {
            // Clamping each channel keeps a bright or dark one from spilling into its neighbour in
            // the packed colour.
            int v = std::clamp(static_cast<int>((a >> sh) & 255) + delta, 0, 255);
            shaded |= static_cast<std::uint32_t>(v) << sh;
          }
          a = shaded;
        }
      }
      if (a == 0) continue;
      std::uint8_t* px = &out.rgba[at * 4];
      // Colours are packed with red in the high byte of the low 24 bits; the image wants red,
      // green, blue and alpha in that order.
      px[0] = static_cast<std::uint8_t>(a >> 16);
      px[1] = static_cast<std::uint8_t>(a >> 8);
      px[2] = static_cast<std::uint8_t>(a);
      px[3] = 255;
    }
  };
  // Images of up to 4096 pixels are finished on the calling thread.
  if (pixels <= 64 * 64) {
    for (std::int64_t row = 0; row < height; ++row) finish_row(row);
  } else {
    tbb::parallel_for(std::int64_t{0}, height, finish_row);
  }
  return out;
}

}  // namespace tovel::worldmap
