/*
 * Builds saves from region fixtures and hand-written level.dat files, then renders map tiles from
 * them, lists their stored regions and reads their level data. Tiles come back as base64 PNG,
 * which is decoded again so that size and pixels can be compared. Rendering and region listing go
 * through a MapCache keyed by instance, save and dimension; its eviction, forgetting and use from
 * several threads are tested on their own. The last tests check how errors turn into records and
 * text, and how the render command answers with a result or an error.
 */
#include "tovel/content/world_map.hpp"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <spng.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "nbt_builder.hpp"
#include "tovel/content/plugin.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

using worldmap::test::Bytes;
using worldmap::test::NbtWriter;
namespace fs = std::filesystem;
// The fixtures belong to the worldmap library's tests, so replacing a region there also affects
// the pixel checks here.
const fs::path kWorldData = fs::path(TOVEL_SOURCE_DIR) / "lib/worldmap/tests/data";

// The buffer starts at libdeflate's worst-case size, so the compressed data fits, and is then cut
// to the length the call returns.
Bytes gzip(const Bytes& in) {
  auto* c = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_gzip_compress_bound(c, in.size()));
  out.resize(libdeflate_gzip_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// level.dat with a Data compound written by `data`.
template <class Fn>
Bytes level_dat(Fn data) {
  // The callback writes just the contents of Data and must close each compound it opens itself,
  // because the end written after it has to close Data.
  return gzip(worldmap::test::nbt_root([&](NbtWriter& w) {
    w.compound("Data");
    data(w);
    w.end();
  }));
}

// Each object has its own temporary directory, so tests can reuse instance and save names without
// meeting each other's files.
struct Saves {
  testing::TempDir dir;
  fs::path instances() const { return dir.path() / "instances"; }
  // A save of instance "inst" whose overworld is the fixture's 1.16 region.
  fs::path save(const std::string& name, const Bytes& level, bool legacy_layout = true) {
    auto world = instances() / "inst" / "saves" / name;
    // The legacy layout keeps the overworld's regions directly under the save; the newer one has a
    // folder per namespace and dimension.
    auto region = legacy_layout ? world / "region" : world / "dimensions/minecraft/overworld/region";
    fs::create_directories(region);
    // copy_file throws when its target exists, so a save name can be used once per Saves object.
    fs::copy_file(kWorldData / "region/anvil116/r.0.0.mca", region / "r.0.0.mca");
    worldmap::test::write_file(world / "level.dat", level);
    return world;
  }
};

Bytes level_1_16(int spawn_x = 100, int spawn_z = 200) {
  // This is the older form, with SpawnX and SpawnZ directly in Data; the form with a spawn
  // compound has its own test below.
  return level_dat([&](NbtWriter& w) { w.int_("DataVersion", 2578).int_("SpawnX", spawn_x).int_("SpawnZ", spawn_z); });
}

// Centre, dimension and shading keep their defaults, so a test sets just what it is about. Without
// a centre, the tile lies around the save's spawn.
WorldMapRequest request(std::string save, std::uint32_t w = 64, std::uint32_t h = 64) {
  WorldMapRequest r;
  r.instance_id = "inst";
  r.folder_name = std::move(save);
  r.width = w;
  r.height = h;
  return r;
}

// Returns the pixels row by row with four bytes each, so pixel (x, z) starts at (z * w + x) * 4.
// The format checks matter because the decoder would convert other PNG types to RGBA8 without a
// sign. The size goes into w and h.
std::vector<std::uint8_t> decode(const std::string& b64, std::uint32_t& w, std::uint32_t& h) {
  auto png = core::base64_decode(b64, core::Base64Padding::Padded);
  EXPECT_TRUE(png);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png->data(), png->size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(ihdr.bit_depth, 8);
  w = ihdr.width;
  h = ihdr.height;
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  std::vector<std::uint8_t> out(size);
  EXPECT_EQ(spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(ctx);
  return out;
}

std::size_t drawn(const std::vector<std::uint8_t>& rgba) {
  std::size_t n = 0;
  // Starts at 3 and steps by 4 to visit the alpha bytes alone; a pixel counts as drawn when it is
  // not fully transparent.
  for (std::size_t i = 3; i < rgba.size(); i += 4) n += rgba[i] != 0;
  return n;
}

TEST(WorldMapRequest, ObjectAndArrayForms) {
  // Keys may come in any order, an unknown key is ignored, and null leaves an optional field
  // unset.
  auto obj = core::parse_json<WorldMapRequest>(
      R"({"width": 3, "instanceId": "a", "folderName": "b", "height": 4, "centerX": null, "extra": 1, "water": false})");
  ASSERT_TRUE(obj) << obj.error().text();
  EXPECT_EQ(obj->width, 3u);
  EXPECT_FALSE(obj->center_x);
  EXPECT_EQ(obj->water, false);
  // The array form goes by position: the sixth element is center_z, the seventh the dimension and
  // the tenth altitude_shading.
  auto arr = core::parse_json<WorldMapRequest>(R"(["a", "b", 1, 2, 5, -6, "minecraft:the_end", null, true, false])");
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(arr->center_z, -6);
  EXPECT_EQ(arr->dimension, "minecraft:the_end");
  EXPECT_EQ(arr->altitude_shading, false);
  // Nine elements are refused although the missing last one could be left out in the object form:
  // an array has to be complete.
  auto short_array = core::parse_json<WorldMapRequest>(R"(["a", "b", 1, 2, 5, -6, null, null, true])");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().text().find("struct WorldMapRequest with 10 elements"), std::string::npos);
  // Width and height have no default, so leaving out the height is an error.
  EXPECT_FALSE(core::parse_json<WorldMapRequest>(R"({"instanceId": "a", "folderName": "b", "width": 1})"));
  // A repeated key is an error even when both values are equal.
  EXPECT_FALSE(core::parse_json<WorldMapRequest>(
      R"({"instanceId": "a", "instanceId": "a", "folderName": "b", "width": 1, "height": 1})"));
}

TEST(WorldMap, RendersATileCentredOnRequestOrSpawn) {
  Saves s;
  s.save("w", level_1_16());
  worldmap::MapCache cache;
  auto centred = request("w");
  centred.center_x = 100;
  centred.center_z = 90;
  centred.shading = false;  // no edge rules: a tile is then exactly a crop of a bigger render
  auto r = render_world_map(cache, s.instances(), centred);
  ASSERT_TRUE(r) << r.error().display();
  std::uint32_t w = 0, h = 0;
  auto rgba = decode(r->png, w, h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(r->width, 64u);
  // Uses the color tables of data version 2578, the one written in the save's level.dat, since
  // other tables could give other pixels.
  worldmap::MapWorld whole(s.instances() / "inst/saves/w/region", {}, *worldmap::color_tables_for(2578));
  // An area of 512 by 512 around (256, 256) covers blocks 0 to 511 on both axes, so a block's
  // coordinates are also its pixel's indices.
  auto region = worldmap::render_region_area(whole, {256, 256, 512, 512}, {true, false, false});
  // Counts equal pixels, so a mismatch gives one failure with a number instead of thousands. The
  // 64 pixel tile around (100, 90) starts at 100 - 32 = 68 and 90 - 32 = 58, which is where the
  // crop of the region begins.
  std::size_t same = 0;
  for (int z = 0; z < 64; ++z)
    for (int x = 0; x < 64; ++x)
      same += std::equal(rgba.begin() + (z * 64 + x) * 4, rgba.begin() + (z * 64 + x) * 4 + 4,
                         region.rgba.begin() + ((90 - 32 + z) * 512 + (100 - 32 + x)) * 4);
  EXPECT_EQ(same, 64u * 64u);
  // Two blank images would be equal as well, so the tile must also show a fair amount of map.
  EXPECT_GT(drawn(rgba), 500u);

  // Only one coordinate given: the spawn (100, 200) is the centre, whose area is not all land.
  auto half = request("w");
  half.center_x = 100;
  auto spawn = render_world_map(cache, s.instances(), half);
  auto at_spawn = request("w");
  at_spawn.center_x = 100;
  at_spawn.center_z = 200;
  auto explicit_spawn = render_world_map(cache, s.instances(), at_spawn);
  ASSERT_TRUE(spawn && explicit_spawn);
  // Compares the encoded text, so the same pixels must also give the same PNG bytes.
  EXPECT_EQ(spawn->png, explicit_spawn->png);

  // A size of zero is raised to one pixel per side instead of being refused.
  auto tiny = render_world_map(cache, s.instances(), request("w", 0, 0));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1u);
  EXPECT_EQ(tiny->height, 1u);
  decode(tiny->png, w, h);
  EXPECT_EQ(w, 1u);
}

TEST(WorldMap, SpawnFromTheNewerLevelForm) {
  struct Case {
    Bytes level;
    int x, z;
  } cases[] = {
      {level_dat([](NbtWriter& w) {
         // In the list call, the first 3 is the tag id of int and the second the count, so exactly
         // three values must follow: x, height and z. A negative value is written as its two's
         // complement bits.
         w.int_("DataVersion", 4500)
             .compound("spawn")
             .list("pos", 3, 3)
             .be32(40)
             .be32(70)
             .be32(static_cast<std::uint32_t>(-30))
             .end();
       }),
       40, -30},
      {level_dat([](NbtWriter& w) {
         // Tag id 6 holds doubles. 1e300 is clamped to the largest int, 2147483647, and -7.9 loses
         // its fraction towards zero and becomes -7.
         w.int_("DataVersion", 4500).compound("spawn").list("pos", 6, 3);
         for (double d : {1e300, 0.0, -7.9}) {
           std::uint64_t bits;
           // Copies the bit pattern of the double, since a cast to an integer would convert the
           // value instead.
           std::memcpy(&bits, &d, 8);
           w.be64(bits);
         }
         w.end();
       }),
       2147483647, -7},
      {level_dat([](NbtWriter& w) { w.int_("DataVersion", 4500).compound("spawn").end(); }), 0, 0},
  };
  for (const auto& c : cases) {
    Saves s;
    worldmap::test::write_file(s.dir.path() / "level.dat", c.level);
    auto info = worldmap::read_level_info(s.dir.path() / "level.dat");
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_EQ(info->spawn_x, c.x);
    EXPECT_EQ(info->spawn_z, c.z);
  }
  auto old = worldmap::read_level_info(kWorldData / "level/sample-map/level.dat");
  ASSERT_TRUE(old) << old.error().display();
  EXPECT_EQ(old->data_version, 512);
  // Version 1450 is the last one whose tables carry legacy_blocks, so the two checks pin the
  // boundary from both sides.
  EXPECT_EQ(worldmap::color_tables_for(1450)->legacy_blocks.has_value(), true);
  EXPECT_EQ(worldmap::color_tables_for(1451)->legacy_blocks.has_value(), false);
}

TEST(LevelDat, HostileFiles) {
  Saves s;
  const auto dir = s.dir.path();
  const auto good = dir / "good.dat";
  worldmap::test::write_file(good, level_1_16());
  auto full = level_1_16();
  using K = worldmap::WorldMapError::Kind;
  // Io stands for a file that cannot be read or is not accepted as a file, Region for contents
  // that do not decompress. A reader that simply opened the fifo would wait for a writer and hang
  // the test, and /dev/zero has no end, so both must be recognised by their type.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    // Without a value the read has to succeed: a link is followed when it leads to a regular file.
    std::optional<K> error;
  } cases[] = {
      {"missing", [](const fs::path&) {}, K::Io},
      {"empty", [](const fs::path& p) { worldmap::test::write_file(p, {}); }, K::Region},
      {"truncated",
       [&](const fs::path& p) { worldmap::test::write_file(p, Bytes(full.begin(), full.begin() + full.size() / 2)); },
       K::Region},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, K::Io},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, K::Io},
      {"link to a good file", [&](const fs::path& p) { fs::create_symlink(good, p); }, std::nullopt},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, K::Io},
      {"far too large",
       [](const fs::path& p) {
         worldmap::test::write_file(p, {});
         // Growing the empty file sets its size without writing the contents. One byte over the
         // bound must be enough for a refusal. The next case is small on disk and goes over its
         // own bound only when inflated, hence Region and not Io.
         fs::resize_file(p, worldmap::kMaxLevelDatBytes + 1);
       },
       K::Io},
      {"inflates far too large",
       [](const fs::path& p) { worldmap::test::write_file(p, gzip(Bytes(worldmap::kMaxLevelNbtBytes + 1, 0))); },
       K::Region},
  };
  for (const auto& c : cases) {
    auto path = dir / (c.name + ".dat");
    c.make(path);
    auto info = worldmap::read_level_info(path);
    if (!c.error) {
      ASSERT_TRUE(info) << c.name << ": " << info.error().display();
      EXPECT_EQ(info->data_version, 2578);
    } else {
      ASSERT_FALSE(info) << c.name;
      EXPECT_EQ(info.error().kind, *c.error) << c.name << ": " << info.error().display();
    }
  }
}

TEST(WorldMap, FailuresAndTheirMessages) {
  Saves s;
  auto legacy = s.save("legacy", level_1_16());
  // The region folder directly under the save decides for the legacy layout, so this folder for
  // the_end must not be used.
  fs::create_directories(legacy / "dimensions/minecraft/the_end/region");
  s.save("modern", level_1_16(), false);
  auto file_region = s.save("file-region", level_1_16(), false);
  // A plain file called region does not make a save legacy: the overworld is still found under
  // dimensions and the render succeeds.
  std::ofstream(file_region / "region") << "not a folder";
  s.save("not-gzip", Bytes{1, 2, 3});
  // The root tag id is 8, a string with an empty name, where a compound is required.
  s.save("not-nbt", gzip(Bytes{8, 0, 0}));
  s.save("no-data", gzip(worldmap::test::nbt_root([](NbtWriter& w) { w.int_("x", 1); })));
  // DataVersion is there but is a string, which is treated like a missing one.
  s.save("no-version", level_dat([](NbtWriter& w) { w.string("DataVersion", "1"); }));
  // Has a region folder but no level.dat, so the failure comes from reading the level and not from
  // the layout.
  fs::create_directories(s.instances() / "inst/saves/no-level/region");

  using K = worldmap::WorldMapError::Kind;
  struct Case {
    std::string save;
    std::optional<std::string> dimension;
    K kind;
    std::string message;  // the WorldMapError's display text; empty: succeeds
    // Used for both sides. 5000 is over 4096 per side, and 5000 * 5000 = 25000000 is over 4194304
    // in all.
    std::uint32_t width = 8;
  } cases[] = {
      {"missing", {}, K::Io, "i/o error: " + (s.instances() / "inst/saves/missing").string() + " is not a directory"},
      {"legacy", "minecraft:the_end", K::Unsupported,
       "unsupported: dimension minecraft:the_end: this world uses the legacy layout and only has an overworld"},
      {"modern", "minecraft:the_nether", K::Unsupported,
       "unsupported: dimension minecraft:the_nether not found in world"},
      {"modern", {}, K::Io, ""},
      {"file-region", {}, K::Io, ""},
      {"not-gzip", {}, K::Region, "region parse error: failed to decompress level.dat: corrupt deflate stream"},
      {"not-nbt", {}, K::Nbt, "invalid NBT data: expected root compound tag, found tag id 8"},
      {"no-data", {}, K::Nbt, "invalid NBT data: level.dat missing Data compound"},
      {"no-version", {}, K::Nbt, "invalid NBT data: level.dat missing DataVersion"},
      {"no-level", {}, K::Io, "i/o error: No such file or directory"},
      {"..", {}, K::InvalidArgument, "invalid argument: save folder \"..\" is not a plain folder name"},
      {"a/b", {}, K::InvalidArgument, "invalid argument: save folder \"a/b\" is not a plain folder name"},
      {"modern", "minecraft:../../x", K::InvalidArgument,
       "invalid argument: dimension \"minecraft:../../x\" is not a namespaced id"},
      {"modern", "/etc", K::InvalidArgument, "invalid argument: dimension \"/etc\" is not a namespaced id"},
      {"modern",
       {},
       K::InvalidArgument,
       "invalid argument: a map of 5000x5000 pixels is larger than allowed (4096 per side, 4194304 in all)",
       5000},
  };
  for (const auto& c : cases) {
    // A fresh cache for each case, so the check for an empty cache is not disturbed by a case that
    // succeeded before.
    worldmap::MapCache cache;
    auto req = request(c.save, c.width, c.width);
    req.dimension = c.dimension;
    auto r = render_world_map(cache, s.instances(), req);
    // The kind given in a case that succeeds is not looked at.
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.save << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r) << c.save;
    ASSERT_EQ(r.error().kind, ContentError::Kind::WorldMap);
    EXPECT_EQ(r.error().world_map->kind, c.kind) << c.save;
    EXPECT_EQ(r.error().display(), c.message) << c.save;
    // A failed open must leave no entry, so a later request for the same save tries again.
    EXPECT_EQ(cache.size(), 0u) << c.save;
  }
  worldmap::MapCache cache;
  auto bad_instance = request("modern");
  bad_instance.instance_id = "";
  EXPECT_FALSE(render_world_map(cache, s.instances(), bad_instance));
  auto missing = render_world_map(cache, s.instances(), request("missing"));
  // The system error code is kept next to the message, so callers can tell a missing save from
  // other Io errors.
  EXPECT_EQ(missing.error().world_map->code, std::errc::no_such_file_or_directory);
}

TEST(WorldMap, EmptyRegionFolderGivesATransparentTile) {
  Saves s;
  auto world = s.save("w", level_1_16());
  // Takes away the one region file but leaves its folder, so the world still opens and just has
  // nothing to draw.
  fs::remove(world / "region/r.0.0.mca");
  worldmap::MapCache cache;
  auto r = render_world_map(cache, s.instances(), request("w", 32, 16));
  ASSERT_TRUE(r);
  std::uint32_t w = 0, h = 0;
  // decode also fills h, so it has to run before the height is checked. Unequal sides, 32 by 16,
  // would reveal swapped dimensions.
  EXPECT_EQ(drawn(decode(r->png, w, h)), 0u);
  EXPECT_EQ(h, 16u);
}

// Only files named as regions that store a chunk count, each with its stored chunks and nothing else; a
// folder the map cannot open answers as a tile request would.
TEST(WorldMap, RegionsListTheirStoredChunks) {
  Saves s;
  auto world = s.save("w", level_1_16());
  const Bytes chunk = worldmap::test::nbt_root([](NbtWriter& w) { w.int_("DataVersion", 2578); });
  // Chunks (3, 5) and (31, 31) of region (-1, 2), none of the others.
  worldmap::test::write_region(world / "region", -1, 2, {{5 * 32 + 3, chunk}, {1023, chunk}});
  // Well named but without a stored chunk, so it must not be listed.
  worldmap::test::write_region(world / "region", 4, -7, {});
  worldmap::test::write_file(world / "region/r.9.9.mca", Bytes{});
  // Filled with ones, so the chunk table does not look empty and only the name can rule out this
  // file and the next one.
  worldmap::test::write_file(world / "region/r.2.x.mca", Bytes(8192, 1));
  worldmap::test::write_file(world / "region/r.3.3.mca.tmp", Bytes(8192, 1));
  fs::create_directories(world / "region/r.6.6.mca");

  worldmap::MapCache cache;
  auto regions = world_map_regions(cache, s.instances(), "inst", "w", std::nullopt);
  ASSERT_TRUE(regions) << regions.error().display();
  // The fixture's region (0, 0) and the written region (-1, 2) are left.
  ASSERT_EQ(regions->size(), 2u);
  // The order is part of the check: (0, 0) comes before (-1, 2), which sorting by x first would
  // not give.
  const auto& first = (*regions)[0];
  EXPECT_EQ(std::pair(first.x, first.z), std::pair(0, 0));
  EXPECT_TRUE(std::ranges::any_of(first.rows, [](std::uint32_t row) { return row != 0; }));
  // One 32-bit mask per row of chunks: the index is z and the bit is x, so chunk (3, 5) sets bit 3
  // of rows[5].
  std::vector<std::uint32_t> rows(32, 0);
  rows[5] = 1u << 3;
  rows[31] = 1u << 31;
  const auto& second = (*regions)[1];
  EXPECT_EQ(std::pair(second.x, second.z), std::pair(-1, 2));
  EXPECT_EQ(second.rows, rows);
  core::OJson j;
  to_json(j, second);
  EXPECT_EQ(j.dump().substr(0, 24), R"({"x":-1,"z":2,"rows":[0,)");
  // Bit 31 must come out as the unsigned 2147483648, not as a negative number.
  EXPECT_EQ(j["rows"][31], 2147483648u);

  s.save("modern", level_1_16(), false);
  struct Case {
    std::string instance, save;
    std::optional<std::string> dimension;
    std::string message;
  } failures[] = {
      {"inst", "modern", "minecraft:the_nether", "unsupported: dimension minecraft:the_nether not found in world"},
      {"inst", "missing", {}, "i/o error: " + (s.instances() / "inst/saves/missing").string() + " is not a directory"},
      {"inst", "..", {}, "invalid argument: save folder \"..\" is not a plain folder name"},
      {"..", "w", {}, "invalid argument: instance id \"..\" is not a plain folder name"},
      {"inst", "w", "../x", "invalid argument: dimension \"../x\" is not a namespaced id"},
  };
  // World w is already in this cache, so its bad dimension must be refused whether or not the save
  // has been opened before.
  for (const auto& c : failures) {
    auto r = world_map_regions(cache, s.instances(), c.instance, c.save, c.dimension);
    ASSERT_FALSE(r) << c.save;
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST(MapCache, EvictionDimensionsAndDeletedSaves) {
  worldmap::MapCache cache;
  std::atomic<int> opens = 0;
  auto opener = [&] {
    ++opens;
    return std::expected<std::shared_ptr<worldmap::MapWorld>, worldmap::WorldMapError>(
        std::make_shared<worldmap::MapWorld>("", worldmap::LevelInfo{}, worldmap::ColorTables{}));
  };
  // Four saves with two dimensions each make eight entries and eight opens, which fills the cache.
  for (int i = 0; i < 4; ++i) {
    (void)cache.get_or_open({"i", "s" + std::to_string(i), "minecraft:overworld"}, opener);
    (void)cache.get_or_open({"i", "s" + std::to_string(i), "minecraft:the_nether"}, opener);
  }
  EXPECT_EQ(cache.size(), 8u);
  // A hit: the opener does not run again, so the count stays at 8.
  auto held = cache.get_or_open({"i", "s0", "minecraft:overworld"}, opener);
  EXPECT_EQ(opens, 8);
  (void)cache.get_or_open({"i", "s9", "minecraft:overworld"}, opener);
  // The ninth world pushes out another entry, so the size stays at eight.
  EXPECT_EQ(cache.size(), 8u);
  EXPECT_TRUE(*held);  // an evicted world stays valid for whoever holds it
  cache.forget_save("i", "s1");
  cache.forget_save("i", "s0");
  // Which entry was pushed out is not checked. Of the four entries of s0 and s1 at least three
  // were left, so forgetting both saves takes the size from eight to five or less.
  EXPECT_LE(cache.size(), 6u);
  (void)cache.get_or_open({"i", "s1", "minecraft:overworld"}, opener);
  // Eight opens at first, one for s9 and one more for s1, whose entries were forgotten.
  EXPECT_EQ(opens, 10);  // a deleted save is opened afresh
}

TEST(MapCache, ANewWorldIsOpenedOnceForConcurrentRequests) {
  Saves s;
  s.save("w", level_1_16());
  worldmap::MapCache cache;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to its own slot without a lock and the vector
  // does not move.
  std::vector<std::shared_ptr<worldmap::MapWorld>> seen(6);
  for (int i = 0; i < 6; ++i) {
    // The index is captured by value, because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      auto r = cache.get_or_open({"inst", "w", "minecraft:overworld"}, [&] {
        return worldmap::open_map_world(s.instances() / "inst/saves/w", "minecraft:overworld");
      });
      // A failed ASSERT leaves only this lambda, so the slot stays null and the comparison after
      // the joins still runs.
      ASSERT_TRUE(r);
      seen[i] = *r;
    });
  }
  for (auto& t : threads) t.join();
  // Compares pointers: a thread that had opened the world for itself would hold a different
  // object.
  for (const auto& w : seen) EXPECT_EQ(w, seen[0]);
}

// The tables of listed saves are parsed while the player looks at the list; a cache that goes meanwhile (the
// launcher closing) waits for the thread, and versions of every range, also absurd ones, are taken.
TEST(MapCache, PreparesTablesOnAThreadThatEndsWithIt) {
  for (int round = 0; round < 3; ++round) {
    worldmap::MapCache cache;
    // Versions below, between and far above the known ranges must not fail. The cache is destroyed
    // at the end of each round, possibly while its thread is still working.
    cache.prepare_tables({-5, 1343, 2865, 4998, 1 << 30});
    cache.prepare_tables({});
    // A second batch may arrive while the first is still being prepared, and an empty one must do
    // no harm.
    cache.prepare_tables({3955});
  }
  auto tables = worldmap::shared_color_tables_for(3955);
  ASSERT_TRUE(tables);
  // Asking twice for the same version must give equal results.
  EXPECT_EQ(*tables, *worldmap::shared_color_tables_for(3955));
}

TEST(ContentError, Records) {
  struct Case {
    ContentError error;
    // The record is what a caller of a command gets, the display text is for people. Kinds without
    // a message leave the member out of the record, and a map error keeps its own text under the
    // kind WorldMap.
    std::string record, display;
  } cases[] = {
      {{ContentError::Kind::BadPack, "", {}}, R"({"kind":"BadPack"})", "Bad Pack"},
      {{ContentError::Kind::NotAModFile, "", {}}, R"({"kind":"NotAModFile"})", "Not a mod file"},
      {ContentError::world_map_png("x"), R"({"kind":"WorldMapPng","message":"x"})", "World map PNG encoding failed: x"},
      {ContentError::world_map_task("stopped"), R"({"kind":"WorldMapTask","message":"stopped"})",
       "World map render task failed: stopped"},
      {ContentError::from(worldmap::WorldMapError::nbt("bad")),
       R"({"kind":"WorldMap","message":"invalid NBT data: bad"})", "invalid NBT data: bad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_error_record(c.error).dump(), c.record);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

TEST(ContentPlugin, RenderCommandAnswersResultOrRecord) {
  testing::TempDataRoot root;
  auto plugin = make_plugin();
  testing::RecordingApp app;
  plugin.setup(app);
  const auto instances = folder::data_location().instances;
  auto world = instances / "inst/saves/w";
  fs::create_directories(world / "region");
  fs::copy_file(kWorldData / "region/anvil112/r.0.0.mca", world / "region/r.0.0.mca");
  worldmap::test::write_file(world / "level.dat", level_dat([](NbtWriter& w) { w.int_("DataVersion", 1343); }));

  auto ok = testing::call_command(
      plugin, app, "cmd_render_world_map",
      core::Json::parse(
          R"({"request": {"instanceId": "inst", "folderName": "w", "width": 16, "height": 16, "centerX": 424, "centerZ": 488}})"));
  ASSERT_TRUE(ok) << ok.error().dump();
  EXPECT_EQ((*ok)["width"], 16);
  std::uint32_t w = 0, h = 0;
  // A tile of 16 by 16 around (424, 488) covers blocks 416 to 431 and 480 to 495, which is exactly
  // one chunk, and all 16 * 16 = 256 pixels must be drawn.
  EXPECT_EQ(drawn(decode((*ok)["png"].get<std::string>(), w, h)), 256u);
  auto missing = testing::call_command(
      plugin, app, "cmd_render_world_map",
      core::Json::parse(R"({"request": {"instanceId": "inst", "folderName": "nope", "width": 1, "height": 1}})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error()["kind"], "WorldMap");
  auto bad = testing::call_command(plugin, app, "cmd_render_world_map",
                                   core::Json::parse(R"({"request": {"instanceId": 1}})"));
  ASSERT_FALSE(bad);
  // Arguments that do not fit the request's types are answered with a plain string, while a failed
  // render gives a record with a kind.
  EXPECT_TRUE(bad.error().is_string());
}

}  // namespace
}  // namespace tovel::content
