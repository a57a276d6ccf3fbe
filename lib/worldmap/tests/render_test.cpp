#include "tovel/worldmap/render.hpp"

#include <gtest/gtest.h>

#include <spng.h>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "nbt_builder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::worldmap {
namespace {

using test::Bytes;
using test::NbtWriter;
using test::write_region;
const std::filesystem::path kData = TOVEL_TEST_DATA;

// A small colour table with round numbers, so expected pixels can be worked out by hand.
constexpr std::string_view kTable = R"({
  "states": {},
  "colors": {
    "minecraft:stone": "808080",
    "minecraft:oak_slab": "a0a0a0",
    "x:dark": "050505",
    "minecraft:water": {"color": "ffffff", "properties": 8},
    "minecraft:grass_block": {"color": "808080", "properties": 2}
  },
  "tints": {"minecraft:plains": ["91bd59", "77ab2f", "3f76e4"], "minecraft:desert": ["bfb755", "aea42a", "3f76e4"]}
})";

using BlockAt = std::function<std::string(int x, int y, int z)>;  // "" is air; "name[k=v]" carries a property

// A modern chunk of sections 0..7 (Y 0..127) filled by `block`, all plains.
Bytes modern_chunk(int cx, int cz, const BlockAt& block, int sections = 8) {
  return test::nbt_root([&](NbtWriter& w) {
    w.int_("xPos", cx).int_("zPos", cz).int_("yPos", 0).list("sections", 10, sections);
    for (int sy = 0; sy < sections; ++sy) {
      std::vector<std::string> palette = {"minecraft:air"};
      std::vector<std::uint32_t> idx(4096);
      for (int i = 0; i < 4096; ++i) {
        std::string b = block(i & 15, sy * 16 + (i >> 8), (i >> 4) & 15);
        if (b.empty()) b = "minecraft:air";
        auto it = std::find(palette.begin(), palette.end(), b);
        if (it == palette.end()) it = palette.insert(palette.end(), b);
        idx[i] = static_cast<std::uint32_t>(it - palette.begin());
      }
      w.int_("Y", sy).compound("block_states").list("palette", 10, palette.size());
      for (const auto& p : palette) {
        auto br = p.find('[');
        w.string("Name", p.substr(0, br));
        if (br != std::string::npos) {
          auto eq = p.find('=', br);
          w.compound("Properties").string(p.substr(br + 1, eq - br - 1), p.substr(eq + 1, p.size() - eq - 2)).end();
        }
        w.end();
      }
      std::uint32_t bits = std::max<std::uint32_t>(4, std::bit_width(palette.size() - 1));
      std::uint32_t per = 64 / bits;
      std::vector<std::uint64_t> words((4096 + per - 1) / per);
      for (int i = 0; i < 4096; ++i) words[i / per] |= std::uint64_t(idx[i]) << ((i % per) * bits);
      w.longs("data", words).end();
      w.compound("biomes").list("palette", 8, 1).str("minecraft:plains").end();
      w.end();
    }
  });
}

struct World {
  testing::TempDir dir;
  std::unique_ptr<MapWorld> world;

  // Chunk (0, 0) built from `block`.
  explicit World(const BlockAt& block) : World(block, *load_color_tables(kTable, false)) {}
  World(const BlockAt& block, ColorTables tables) {
    write_region(dir.path(), 0, 0, {{0, modern_chunk(0, 0, block)}});
    world = std::make_unique<MapWorld>(dir.path(), LevelInfo{}, std::move(tables));
  }
  std::uint32_t pixel(const RenderedMap& m, int x, int z) const {
    const auto* p = &m.rgba[(static_cast<std::size_t>(z) * m.width + x) * 4];
    return p[3] == 0 ? 0 : (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
  }
  // The pixel of block (x, z) in a 16 x 16 render of chunk (0, 0).
  std::uint32_t at(int x, int z, RenderOptions o = {true, false, false}) const {
    return pixel(render_region_area(*world, {8, 8, 16, 16}, o), x, z);
  }
};

constexpr std::uint32_t kWater = 0x3e75e3;  // white tinted with the plains water colour

TEST(Render, ColumnsWaterAndDepth) {
  World w([](int x, int y, int z) -> std::string {
    if (z == 0) return y <= 60 ? "minecraft:stone" : (y <= 63 ? "minecraft:water" : "");  // 3 deep over stone
    if (z == 1) return y == 60 ? "minecraft:oak_slab[waterlogged=true]" : (y < 60 ? "minecraft:stone" : "");
    if (z == 2) return y == 70 ? "minecraft:barrier" : "";  // nothing to see
    if (z == 3) return y < 64 ? "minecraft:grass_block" : "";
    (void)x;
    return y < 64 ? "minecraft:stone" : "";
  });
  EXPECT_EQ(w.at(0, 0), 0x5c7ab5u);  // k = 0.5 - 0.0125 * 3 = 0.4625 of the stone below
  EXPECT_EQ(w.at(0, 1), 0x6d89c2u);  // depth 1: k = 0.4875 of the slab
  EXPECT_EQ(w.at(0, 2), 0u);
  EXPECT_EQ(w.at(0, 3), apply_biome_tint(0x808080, TintKind::Grass, {0x91bd59, 0x77ab2f, 0x3f76e4, 0}));
  // Without water handling the lake is its tinted water colour, unshaded.
  EXPECT_EQ(w.at(0, 0, {false, true, true}), kWater);
}

TEST(Render, BlocksOfTheNewestReleaseOfEveryTableAreDrawnInColour) {
  // A world of one chunk whose surface is a block that came with the newest
  // release a table serves (or, where that release added none, the newest one
  // its range added), drawn without shading: its own colour, never the white
  // of a block the table does not know.
  struct Case {
    int data_version;
    const char* release;
    const char* block;
  } cases[] = {
      {1631, "1.13.2", "minecraft:blue_ice"},
      {1976, "1.14.4", "minecraft:cornflower"},
      {2230, "1.15.2", "minecraft:honey_block"},
      {2586, "1.16.5", "minecraft:basalt"},
      {2730, "1.17.1", "minecraft:deepslate_iron_ore"},
      {2975, "1.18.2", "minecraft:moss_block"},
      {3120, "1.19.2", "minecraft:mangrove_log"},
      {3839, "1.20.6", "minecraft:vault"},
      {3839, "1.20.6", "minecraft:heavy_core"},
      {3839, "1.20.6", "minecraft:crafter"},
      {4189, "1.21.4", "minecraft:pale_oak_leaves"},
      {4189, "1.21.4", "minecraft:resin_block"},
      {4325, "1.21.5", "minecraft:leaf_litter"},
      {4325, "1.21.5", "minecraft:short_dry_grass"},
      {4440, "1.21.8", "minecraft:dried_ghast"},
      {4671, "1.21.11", "minecraft:oak_shelf"},
      {4786, "26.1", "minecraft:golden_dandelion"},
      // The newest releases the colour data knows nothing after 26.1: their tables are 26.1's.
      {4903, "26.2", "minecraft:golden_dandelion"},
      {5023, "26.3", "minecraft:golden_dandelion"},
  };
  for (const auto& c : cases) {
    const auto t = embedded_table_for(c.data_version);
    auto tables = load_color_tables(t.json, t.numeric_biome_keys);
    ASSERT_TRUE(tables) << c.release;
    World w([&](int, int y, int) -> std::string { return y < 64 ? c.block : ""; }, std::move(*tables));
    const std::uint32_t drawn = w.at(5, 5, {false, false, false});
    EXPECT_NE(drawn, 0u) << c.release << " " << c.block;
    EXPECT_NE(drawn, 0xFFFFFFu) << c.release << " " << c.block << " is unknown to table " << t.start;
  }
}

TEST(Render, SlopeAndAltitudeShading) {
  World w([](int x, int y, int z) -> std::string {
    if (x == 15) {
      if (z == 7) return y <= 100 ? "minecraft:stone" : "";
      if (z == 8) return y <= 70 ? "x:dark" : "";
      return y <= 64 ? "minecraft:stone" : "";
    }
    if (x >= 8) return y <= 128 - 1 ? "minecraft:stone" : "";  // flat at 127
    return y <= (z < 8 ? 64 : 65) ? "minecraft:stone" : "";    // a step of one between rows 7 and 8
  });
  RenderOptions slope{true, true, false}, both{true, true, true};
  EXPECT_EQ(w.at(3, 5, slope), 0x808080u);
  EXPECT_EQ(w.at(3, 7, slope), 0x909090u);  // dz = 2 * (65 - 64): +16
  EXPECT_EQ(w.at(3, 8, slope), 0x909090u);
  EXPECT_EQ(w.at(3, 9, slope), 0x808080u);
  EXPECT_EQ(w.at(11, 5, both), 0x979797u);  // Y 127: (127 - 64) * 12 / 256 = 2.95 -> +23
  EXPECT_EQ(w.at(15, 8, slope), 0u);        // a dark block shaded down to black is not drawn
}

TEST(Render, GeometryAcrossNegativeRegions) {
  testing::TempDir dir;
  // Chunk (-1, -1) lies in region (-1, -1), slot 1023; its block (15, 15) is world (-1, -1).
  write_region(dir.path(), -1, -1,
               {{1023, modern_chunk(
                           -1, -1,
                           [](int x, int y, int z) -> std::string {
                             return (x == 15 && z == 15 && y < 5) ? "minecraft:stone" : "";
                           },
                           1)}});
  MapWorld world(dir.path(), {}, *load_color_tables(kTable, false));
  struct Case {
    RenderArea area;
    int px, pz;
  } cases[] = {{{-1, -1, 1, 1}, 0, 0}, {{0, 0, 2, 2}, 0, 0}, {{0, 0, 3, 3}, 0, 0}, {{5, -1, 13, 1}, 0, 0}};
  for (const auto& c : cases) {
    auto m = render_region_area(world, c.area, {true, false, false});
    ASSERT_EQ(m.rgba.size(), std::size_t(c.area.width) * c.area.height * 4);
    for (std::uint32_t i = 0; i < c.area.width * c.area.height; ++i) {
      bool drawn = m.rgba[i * 4 + 3] == 255;
      EXPECT_EQ(drawn, static_cast<int>(i) == c.pz * static_cast<int>(c.area.width) + c.px)
          << c.area.center_x << "," << c.area.width << " pixel " << i;
    }
  }
  // A one-pixel image with every option on must not fail.
  EXPECT_EQ(render_region_area(world, {-1, -1, 1, 1}, {}).rgba[3], 255);
}

TEST(Render, LegacyNumericChunks) {
  testing::TempDir dir;
  Bytes blocks(4096, 0), meta(2048, 0);
  for (int z = 0; z < 16; ++z)
    for (int x = 0; x < 16; ++x) {
      blocks[5 * 256 + z * 16 + x] = 1;                // stone at y 5
      if (x == 0) blocks[9 * 256 + z * 16 + x] = 253;  // an id the table lacks, above it
      if (x == 1) {
        blocks[9 * 256 + z * 16 + x] = 35;  // wool, metadata 14 (red) in the high nibble
        meta[(9 * 256 + z * 16 + x) >> 1] = 14 << 4;
      }
    }
  auto nbt = test::nbt_root([&](NbtWriter& w) {
    w.compound("Level").int_("xPos", 0).int_("zPos", 0).bytes("Biomes", Bytes(256, 1)).list("Sections", 10, 1);
    w.tag(1, "Y").byte(0).bytes("Blocks", blocks).bytes("Data", meta).end();
    w.end();
  });
  write_region(dir.path(), 0, 0, {{0, nbt}});
  auto tables = load_legacy_color_tables();
  ASSERT_TRUE(tables);
  MapWorld world(dir.path(), {}, *tables);
  auto m = render_region_area(world, {8, 8, 16, 16}, {false, false, false});
  auto px = [&](int x) { return m.rgba[x * 4 + 3] == 255; };
  EXPECT_FALSE(px(0));  // the unknown block hides the stone below
  EXPECT_TRUE(px(1));
  EXPECT_TRUE(px(2));
  EXPECT_NE(std::vector<std::uint8_t>(m.rgba.begin() + 4, m.rgba.begin() + 8),
            std::vector<std::uint8_t>(m.rgba.begin() + 8, m.rgba.begin() + 12));
}

TEST(Render, DamagedSectionsAndChunksAreSkipped) {
  testing::TempDir dir;
  auto huge = test::nbt_root([](NbtWriter& w) {
    w.int_("xPos", 0).int_("zPos", 0).int_("yPos", 0).list("sections", 10, 1).int_("Y", 0);
    w.compound("block_states").list("palette", 10, 1).string("Name", "minecraft:stone").end();
    w.longs("data", std::vector<std::uint64_t>(5000, ~0ull)).end();
    w.compound("biomes")
        .list("palette", 8, 1)
        .str("minecraft:plains")
        .longs("data", std::vector<std::uint64_t>(70, ~0ull))
        .end();
    w.end();
  });
  write_region(dir.path(), 0, 0, {{0, huge}, {1, Bytes{1, 2, 3}}});
  MapWorld world(dir.path(), {}, *load_color_tables(kTable, false));
  auto m = render_region_area(world, {16, 8, 32, 16}, {});
  EXPECT_TRUE(std::all_of(m.rgba.begin(), m.rgba.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(world.regions.chunk_count(), 1u);  // the unparsable chunk is not remembered
}

TEST(RegionCache, LeastRecentlyUsedRegionLeavesWhole) {
  RegionCache cache(3);
  std::atomic<int> loads = 0;
  auto load = [&] {
    ++loads;
    return std::make_shared<const ChunkColumns>();
  };
  cache.get(0, 0, 0, load);
  cache.get(0, 0, 1, load);
  cache.get(1, 0, 0, load);
  cache.get(0, 0, 0, load);  // held: region (0, 0) is now the most recent
  EXPECT_EQ(loads, 3);
  cache.get(2, 0, 0, load);  // the fourth chunk evicts region (1, 0)
  EXPECT_FALSE(cache.holds_region(1, 0));
  EXPECT_TRUE(cache.holds_region(0, 0));
  EXPECT_EQ(cache.chunk_count(), 3u);
  cache.get(3, 0, 0, load);  // now region (0, 0) with both its chunks
  EXPECT_FALSE(cache.holds_region(0, 0));
  EXPECT_EQ(cache.chunk_count(), 2u);
  EXPECT_FALSE(cache.get(5, 5, 0, [] { return ChunkColumnsPtr{}; }));
  EXPECT_FALSE(cache.get(5, 5, 0, [] { return ChunkColumnsPtr{}; }));
}

TEST(RegionCache, OneLoadForConcurrentRequests) {
  RegionCache cache;
  std::atomic<int> loads = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto c = cache.get(0, 0, 7, [&] {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::make_shared<const ChunkColumns>();
      });
      EXPECT_TRUE(c);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
}

// Decoded RGBA of a PNG file.
std::vector<std::uint8_t> decode_png(const std::filesystem::path& p, std::uint32_t& w, std::uint32_t& h) {
  auto bytes = test::read_file(p);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx, &ihdr);
  w = ihdr.width;
  h = ihdr.height;
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> out(size);
  spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0);
  spng_ctx_free(ctx);
  return out;
}

// Whole regions of real worlds: the drawn area matches another tool's render of the same region.
TEST(Render, RealRegionsMatchTheLandmassOfAnotherRender) {
  struct Case {
    const char* dir;
    int data_version;
  } cases[] = {{"region/anvil112", 1343},
               {"region/anvil113", 1631},
               {"region/anvil114", 1976},
               {"region/anvil115", 2230},
               {"region/anvil116", 2578}};
  for (const auto& c : cases) {
    auto tables = c.data_version < 1451 ? load_legacy_color_tables()
                                        : load_color_tables(embedded_table_for(c.data_version).json, true);
    ASSERT_TRUE(tables);
    MapWorld world(kData / c.dir, {}, *tables);
    auto mine = render_region_area(world, {256, 256, 512, 512}, {});
    std::uint32_t w = 0, h = 0;
    auto theirs = decode_png(kData / c.dir / "r.0.0.png", w, h);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 512u);
    // Most of a region is empty; judging only pixels that either render draws
    // keeps an empty render from passing.
    std::size_t both = 0, either = 0;
    for (std::size_t i = 0; i < 512 * 512; ++i) {
      bool a = mine.rgba[i * 4 + 3] != 0, b = theirs[i * 4 + 3] != 0;
      both += a && b;
      either += a || b;
    }
    ASSERT_GT(either, 5000u) << c.dir;
    EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.98) << c.dir;
  }
}

TEST(Render, ModernRegionsDraw) {
  // Every column of every chunk that holds blocks is drawn (the 1.21.1 region has 36 such chunks).
  struct Case {
    const char* dir;
    RenderArea area;
    int data_version;
    std::size_t drawn;
  } cases[] = {{"region/prismarine-1.21.1", {256, 256, 512, 512}, 3955, 36 * 256},
               {"region/querz-1.18", {-8 * 16 + 8, -12 * 16 + 8, 16, 16}, 2845, 256},
               {"region/querz-1.17.1", {-65 * 16 + 8, -42 * 16 + 8, 16, 16}, 2730, 256}};
  for (const auto& c : cases) {
    auto t = embedded_table_for(c.data_version);
    MapWorld world(kData / c.dir, {}, *load_color_tables(t.json, t.numeric_biome_keys));
    auto m = render_region_area(world, c.area, {});
    std::size_t drawn = 0;
    for (std::size_t i = 3; i < m.rgba.size(); i += 4) drawn += m.rgba[i] != 0;
    EXPECT_EQ(drawn, c.drawn) << c.dir;
  }
}

}  // namespace
}  // namespace tovel::worldmap
