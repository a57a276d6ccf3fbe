// The fast paths of a render against the plain ones: chunks read for drawing
// straight from their bytes against parse_chunk, palette colours remembered
// per world, chunk columns laid out in parallel, the PNG encoder.

#include <gtest/gtest.h>

#include <spng.h>

#include <map>
#include <random>

#include "nbt_builder.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/worldmap/map_cache.hpp"
#include "tovel/worldmap/region.hpp"
#include "tovel/worldmap/render.hpp"

namespace tovel::worldmap {
namespace {

using test::Bytes;
using test::NbtWriter;

// "x:rail" is red when powered=false, shape=ascending_north and waterlogged=false.
constexpr std::string_view kTable = R"({
  "states": {"waterlogged": {"false": 1, "true": 0}, "powered": {"false": 9, "true": 8},
             "shape": {"ascending_north": 28, "north_south": 27}},
  "colors": {
    "minecraft:stone": "808080",
    "minecraft:oak_slab": "a0a0a0",
    "minecraft:water": {"color": "ffffff", "properties": 8},
    "minecraft:grass_block": {"color": "808080", "properties": 2},
    "x:rail": {"states": {"AgIAEA==": "aa0000"}, "default": "0000cc"}
  },
  "tints": {"minecraft:plains": ["91bd59", "77ab2f", "3f76e4"], "minecraft:desert": ["bfb755", "aea42a", "3f76e4"]}
})";

// Packed indices, 4 bits each, drawing palette entry 1 in block column x = `col` only.
std::vector<std::uint64_t> column_data(int col) {
  std::vector<std::uint64_t> words(256);
  for (int i = 0; i < 4096; ++i)
    if ((i & 15) == col) words[i / 16] |= std::uint64_t{1} << ((i % 16) * 4);
  return words;
}

// A section at `y` drawing the second palette entry in column `col`; `palette` writes the list's elements.
template <class Palette>
void section(NbtWriter& w, int y, int col, std::uint32_t entries, Palette palette, std::uint8_t element = 10) {
  w.int_("Y", y).compound("block_states").list("palette", element, entries);
  palette(w);
  w.longs("data", column_data(col)).end();
  w.end();
}

void air(NbtWriter& w) { w.string("Name", "minecraft:air").end(); }
auto named(std::string name) {
  return [name](NbtWriter& w) {
    air(w);
    w.string("Name", name).end();
  };
}

// A modern chunk with one oddity per block column.
Bytes modern_oddities(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    w.int_("xPos", cx).int_("zPos", 0).int_("yPos", -1).list("sections", 10, 9);
    section(w, -2, 0, 2, named("x:rail"));          // below the lowest level: dropped
    section(w, 2, 1, 2, named("minecraft:stone"));  // the same level twice: the last one stands
    section(w, 2, 1, 2, [](NbtWriter& w) {
      air(w);
      w.string("Name", "x:rail").compound("Properties").string("powered", "false").string("shape", "ascending_north");
      w.string("waterlogged", "false").end().end();
    });
    // Y twice: the first counts.
    w.int_("Y", 3).int_("Y", 9).compound("block_states").list("palette", 10, 2);
    named("minecraft:stone")(w);
    w.longs("data", column_data(2)).end().end();
    // block_states of another kind hides the legacy keys.
    w.int_("Y", 4).int_("block_states", 1).list("Palette", 10, 2);
    named("minecraft:stone")(w);
    w.longs("BlockStates", column_data(3)).end();
    // Palette elements that are not compounds are states without a name, drawn
    // white: at the bottom, under everything else.
    section(
        w, -1, 4, 2, [](NbtWriter& w) { w.be32(1).be32(2); }, 3);
    section(w, 6, 5, 2, [](NbtWriter& w) {
      air(w);
      w.int_("Name", 1).string("Name", "minecraft:stone");  // the first Name is not text: no name
      w.compound("Properties").int_("level", 3).string("waterlogged", "true").end().end();
    });
    // A name in the game's own UTF-8 form (an emoji as two surrogates).
    section(w, 7, 6, 2, named("x:\xED\xA0\xBD\xED\xB8\x80"));
    w.int_("Y", 8).compound("block_states").list("palette", 10, 2);
    named("minecraft:grass_block")(w);
    w.longs("data", column_data(7)).end();
    w.compound("biomes").list("palette", 8, 1).str("minecraft:desert").end().end();
  });
}

Bytes legacy_palette(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    std::vector<std::int32_t> biomes(256);
    for (int i = 0; i < 256; ++i) biomes[i] = i % 3;
    w.compound("Level").int_("xPos", cx).int_("zPos", 0).ints("Biomes", biomes).list("Sections", 10, 1);
    w.tag(1, "Y").byte(0).list("Palette", 10, 2);
    named("minecraft:grass_block")(w);
    w.longs("BlockStates", column_data(4)).end().end();
  });
}

// The root's position stands over the one inside Level; "sections" that is not a list is no modern chunk.
Bytes legacy_numeric(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    Bytes blocks(4096, 0), meta(2048, 0);
    for (int i = 0; i < 4096; i += 3) blocks[i] = static_cast<std::uint8_t>(1 + i % 5);
    w.int_("xPos", cx).int_("sections", 0);
    w.compound("Level").int_("xPos", 99).int_("zPos", 0).bytes("Biomes", Bytes(256, 2)).list("Sections", 10, 1);
    w.tag(1, "Y").byte(1).bytes("Blocks", blocks).bytes("Data", meta).end().end();
  });
}

// Sections that are not compounds: each an empty section at level 0, after the real one there.
Bytes sections_of_ints(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    w.int_("xPos", cx).int_("zPos", 0).int_("yPos", 0).list("sections", 3, 3).be32(0).be32(1).be32(2);
  });
}

Bytes bad_second_name(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    w.int_("xPos", cx).int_("zPos", 0).int_("yPos", 0).list("sections", 10, 1);
    section(w, 0, 0, 2, [](NbtWriter& w) {
      air(w);
      w.string("Name", "minecraft:stone").tag(8, "Name").be16(1).byte(0xFF).end();
    });
  });
}

Bytes deep_properties(int cx) {
  return test::nbt_root([&](NbtWriter& w) {
    w.int_("xPos", cx).int_("zPos", 0).int_("yPos", 0).list("sections", 10, 1);
    section(w, 0, 0, 2, [](NbtWriter& w) {
      air(w);
      w.string("Name", "minecraft:stone").compound("Properties");
      for (int i = 0; i < 600; ++i) w.compound("p");
      for (int i = 0; i < 601; ++i) w.end();
      w.end();
    });
  });
}

std::uint32_t pixel(const RenderedMap& m, int x, int z) {
  const auto* p = &m.rgba[(static_cast<std::size_t>(z) * m.width + x) * 4];
  return p[3] == 0 ? 0 : (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
}

TEST(DrawPath, ChunksReadForDrawingAsTheChunkParserReadsThem) {
  struct Case {
    const char* what;
    Bytes (*chunk)(int cx);
    bool legacy_tables;
    bool readable;
  } cases[] = {
      {"modern oddities", modern_oddities, false, true},
      {"legacy palette", legacy_palette, false, true},
      {"legacy numeric", legacy_numeric, true, true},
      {"sections of ints", sections_of_ints, false, true},
      {"bad text in a later Name", bad_second_name, false, false},
      {"nesting inside Properties", deep_properties, false, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // Two chunks of the same palettes: the second finds the first one's colours remembered.
    test::write_region(dir.path(), 0, 0, {{0, c.chunk(0)}, {1, c.chunk(1)}});
    auto tables = c.legacy_tables ? load_legacy_color_tables() : load_color_tables(kTable, false);
    ASSERT_TRUE(tables);
    const RenderArea area{16, 8, 32, 16};

    MapWorld drawn(dir.path(), {}, *tables);
    auto fast = render_region_area(drawn, area, {});

    // The same chunks through parse_chunk, placed in the cache by hand.
    MapWorld parsed(dir.path(), {}, *tables);
    for (int slot : {0, 1}) {
      auto bytes = read_region_chunk(dir.path(), 0, 0, slot, slot, 0);
      ASSERT_TRUE(bytes && *bytes) << c.what;
      auto chunk = parse_chunk(**bytes);
      EXPECT_EQ(chunk.has_value(), c.readable) << c.what;
      parsed.regions.get(0, 0, slot, [&]() -> ChunkColumnsPtr { return chunk ? scan_chunk(parsed, *chunk) : nullptr; });
    }
    auto plain = render_region_area(parsed, area, {});

    EXPECT_EQ(drawn.regions.chunk_count(), c.readable ? 2u : 0u) << c.what;
    EXPECT_EQ(fast.rgba, plain.rgba) << c.what;
    bool any = std::any_of(fast.rgba.begin(), fast.rgba.end(), [](auto b) { return b != 0; });
    EXPECT_EQ(any, c.readable && c.chunk != sections_of_ints) << c.what;
  }
  // What the oddities draw, column by column (no water, no shading: the colours as they are).
  testing::TempDir dir;
  test::write_region(dir.path(), 0, 0, {{0, modern_oddities(0)}});
  MapWorld world(dir.path(), {}, *load_color_tables(kTable, false));
  auto m = render_region_area(world, {8, 8, 16, 16}, {false, false, false});
  const std::uint32_t white = 0xFFFFFF;
  const std::uint32_t expected[] = {
      white,
      0xaa0000,
      0x808080,
      white,
      white,
      white,
      white,
      apply_biome_tint(0x808080, TintKind::Grass, *load_color_tables(kTable, false)->named_tint("minecraft:desert"))};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(m, x, 0), expected[x]) << "column " << x;
  // With water shown the waterlogged entry is water over its block.
  EXPECT_EQ(pixel(render_region_area(world, {8, 8, 16, 16}, {true, false, false}), 5, 0) != white, true);
}

// The real regions of every era, one of them holding more distinct states than
// a thread keeps colours for: drawn as through the chunk parser, pixel for pixel.
TEST(DrawPath, RealRegionsDrawAsThroughTheChunkParser) {
  const std::filesystem::path data = TOVEL_TEST_DATA;
  struct Case {
    const char* dir;
    int data_version;
  } cases[] = {{"region/anvil112", 1343},
               {"region/anvil113", 1631},
               {"region/anvil116", 2578},
               {"region/prismarine-1.21.1", 3955}};
  for (const auto& c : cases) {
    auto tables = shared_color_tables_for(c.data_version);
    ASSERT_TRUE(tables);
    MapWorld drawn(data / c.dir, {}, *tables);
    MapWorld parsed(data / c.dir, {}, *tables);
    for (int slot = 0; slot < 1024; ++slot) {
      auto bytes = read_region_chunk(data / c.dir, 0, 0, slot, slot & 31, slot >> 5);
      if (!bytes || !*bytes) continue;
      auto chunk = parse_chunk(**bytes);
      ASSERT_TRUE(chunk) << c.dir << " slot " << slot;
      parsed.regions.get(0, 0, slot, [&] { return scan_chunk(parsed, *chunk); });
    }
    for (RenderOptions o : {RenderOptions{}, RenderOptions{false, false, false}}) {
      EXPECT_EQ(render_region_area(drawn, {256, 256, 512, 512}, o).rgba,
                render_region_area(parsed, {256, 256, 512, 512}, o).rgba)
          << c.dir;
    }
  }
}

// Palette colours are remembered per world: a world with other tables drawing
// the very same bytes, even one made where the last one stood, gets its own.
TEST(DrawPath, EachWorldDrawsWithItsOwnTables) {
  testing::TempDir dir;
  test::write_region(dir.path(), 0, 0, {{0, modern_oddities(0)}});
  std::string other(kTable);
  other.replace(other.find("\"808080\""), 8, "\"102030\"");
  auto first = load_color_tables(kTable, false), second = load_color_tables(other, false);
  ASSERT_TRUE(first && second);
  for (int round = 0; round < 2; ++round) {
    for (auto* t : {&*first, &*second}) {
      auto world = std::make_unique<MapWorld>(dir.path(), LevelInfo{}, *t);
      auto m = render_region_area(*world, {8, 8, 16, 16}, {false, false, false});
      EXPECT_EQ(pixel(m, 2, 0), t == &*first ? 0x808080u : 0x102030u) << round;
    }
  }
}

// A chunk that says it stands elsewhere is drawn where it says, over the one
// whose slot that is when it comes later in the region.
TEST(DrawPath, ChunkInAnotherSlotDrawsWhereItSays) {
  auto stone_in = [](int cx, int col) {
    return test::nbt_root([&](NbtWriter& w) {
      w.int_("xPos", cx).int_("zPos", 0).int_("yPos", 0).list("sections", 10, 1);
      section(w, 0, col, 2, named("minecraft:stone"));
    });
  };
  testing::TempDir dir;
  test::write_region(dir.path(), 0, 0, {{0, stone_in(0, 3)}, {1, stone_in(0, 9)}, {2, stone_in(2, 5)}});
  MapWorld world(dir.path(), {}, *load_color_tables(kTable, false));
  auto m = render_region_area(world, {24, 8, 48, 16}, {false, false, false});
  for (int x = 0; x < 48; ++x) {
    const bool drawn = x == 9 || x == 32 + 5;  // slot 1's chunk replaced slot 0's; slot 1 itself is empty
    EXPECT_EQ(pixel(m, x, 0) != 0, drawn) << x;
  }
}

TEST(Png, DecodesToTheRenderedPixels) {
  std::mt19937 random(7);
  struct Case {
    std::uint32_t width, height;
    int kind;  // 0: noise, 1: flat patches with transparency
  } cases[] = {{1, 1, 0}, {3, 2, 0}, {512, 512, 1}, {700, 90, 0}, {8, 3000, 1}};
  for (const auto& c : cases) {
    RenderedMap map;
    map.width = c.width;
    map.height = c.height;
    map.rgba.resize(std::size_t{c.width} * c.height * 4);
    for (std::size_t i = 0; i < map.rgba.size(); ++i) {
      map.rgba[i] =
          c.kind == 0 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>((i / 4 / 37) % 3 * 90);
    }
    auto png = encode_png(map);
    ASSERT_TRUE(png) << png.error();
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png->data(), png->size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, c.width);
    EXPECT_EQ(ihdr.height, c.height);
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0), 0) << c.width << "x" << c.height;
    spng_ctx_free(ctx);
    EXPECT_EQ(out, map.rgba) << c.width << "x" << c.height;
    // The file depends on the image alone.
    EXPECT_EQ(*encode_png(map), *png);
  }
}

}  // namespace
}  // namespace tovel::worldmap
