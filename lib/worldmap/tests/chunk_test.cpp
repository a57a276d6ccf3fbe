/*
 * Checks the chunk parser and the readers of bit-packed arrays. Small NBT trees built in memory
 * with NbtWriter pin down the choice of format, the error texts and the handling of odd fields,
 * while the files under kData show that stored worlds decode. The packed tests fill word arrays
 * themselves and hold packed_entry to known values and unpack_all to packed_entry. block_text
 * joins both halves, going from a section through its layout and palette to a printable block that
 * is compared with a text dump. The tests share only the constant kData, so they can run in any
 * order.
 */
#include "tovel/worldmap/chunk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "nbt_builder.hpp"
#include "tovel/worldmap/packed.hpp"
#include "tovel/worldmap/region.hpp"

namespace tovel::worldmap {
namespace {

using test::Bytes;
using test::NbtWriter;
// The build has to define this macro as the root of the fixture files, or the file does not
// compile.
const std::filesystem::path kData = TOVEL_TEST_DATA;

TEST(Chunk, FormsAndPositionErrors) {
  // The list header announces four sections, so the loop has to write exactly four. The two ends
  // inside the chain close the palette entry and block_states, the one after it closes the
  // section. The Y values are out of order, and two of them, -5 and 2147483647, lie outside the
  // range the parsed chunk is expected to cover.
  auto modern = [](bool with_y) {
    return test::nbt_root([&](NbtWriter& w) {
      w.int_("xPos", 7).int_("zPos", -2);
      if (with_y) w.int_("yPos", -4);
      w.list("sections", 10, 4);
      for (int y : {19, -5, -4, 2147483647}) {
        w.int_("Y", y).compound("block_states").list("palette", 10, 1).string("Name", "minecraft:stone").end().end();
        w.end();
      }
    });
  };
  // Each key holds the same 16 zero bytes, even Palette, which is a list in a real chunk. The
  // format cases therefore turn on which keys are present and not on what they contain.
  auto legacy = [](std::vector<std::string> keys) {
    return test::nbt_root([&](NbtWriter& w) {
      w.compound("Level").int_("xPos", 1).int_("zPos", 2).list("Sections", 10, 1).int_("Y", 0);
      for (const auto& k : keys) w.bytes(k, Bytes(16, 0));
      w.end().end();
    });
  };

  auto m = parse_chunk(modern(true));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->format, ChunkFormat::Modern);
  EXPECT_EQ(m->chunk_x, 7);
  EXPECT_EQ(m->chunk_z, -2);
  // The sections run without gaps from yPos -4 up to 19, which makes 19 - (-4) + 1 = 24. Y -5 is
  // dropped, and the huge Y must not stretch the vector. Levels that were not stored, such as
  // index 1 (Y -3), are filled with empty sections.
  ASSERT_EQ(m->sections.size(), 24u);
  EXPECT_EQ(m->sections.front().y, -4);
  EXPECT_EQ(m->sections.front().palette.at(0).name, "minecraft:stone");
  EXPECT_TRUE(m->sections[1].palette.empty());
  EXPECT_EQ(m->sections.back().y, 19);

  // Parts of the chunk the map never reads are still held to the reader's rules.
  auto with_extra = [&](auto extra) {
    Bytes good = modern(true);
    good.pop_back();  // reopen the root compound
    // The writer continues after the shortened bytes, so what extra adds lands directly in the
    // root, and the end that follows closes the root again.
    NbtWriter w;
    w.out = good;
    extra(w);
    w.end();
    return w.out;
  };
  // 0xC3 opens a two-byte UTF-8 sequence, but 'x' cannot continue it, so the string is bad from
  // index 0 although its length of 2 is right.
  Bytes bad_entity =
      with_extra([](NbtWriter& w) { w.list("Entities", 10, 1).tag(8, "id").be16(2).byte(0xC3).byte('x').end(); });
  // None of these compounds is closed here, so the input also ends too early. The expected error
  // is still the depth one, which means the limit has to be applied on the way down, before the
  // end of the data is reached.
  Bytes deep_structure = with_extra([](NbtWriter& w) {
    w.compound("structures");
    for (int i = 0; i < 600; ++i) w.compound("s");
  });
  // NBT defines tag ids up to 12, so 13 has no known payload size and a reader cannot step over
  // such a list.
  Bytes bad_tag_in_skipped_list = with_extra([](NbtWriter& w) { w.list("Heightmaps", 13, 1); });

  // A case without a format expects failure with exactly this error text; with a format, the error
  // is not looked at.
  struct Case {
    const char* what;
    Bytes in;
    std::optional<ChunkFormat> format;
    std::string error;
  } cases[] = {
      {"bad string in an entity",
       bad_entity,
       {},
       "invalid NBT data: invalid string in NBT: invalid utf-8 sequence of 1 bytes from index 0"},
      {"nesting in structures", deep_structure, {}, "invalid NBT data: NBT nested deeper than 512 levels"},
      {"unknown tag in a skipped list", bad_tag_in_skipped_list, {}, "invalid NBT data: unknown NBT tag id 13"},
      {"extra data that is sound",
       with_extra([](NbtWriter& w) { w.bytes("BlockLight", Bytes(2048, 1)).string("Status", "full"); }),
       ChunkFormat::Modern, ""},
      {"modern without yPos", modern(false), {}, "invalid NBT data: chunk missing yPos"},
      {"neither form",
       test::nbt_root([](NbtWriter& w) { w.int_("xPos", 1); }),
       {},
       "invalid NBT data: chunk format not recognized"},
      {"no position",
       test::nbt_root([](NbtWriter& w) { w.compound("Level").list("Sections", 10, 0).end(); }),
       {},
       "invalid NBT data: chunk missing xPos"},
      {"numeric blocks", legacy({"Blocks", "Data"}), ChunkFormat::NumericLegacy, ""},
      {"palette", legacy({"Blocks", "Palette"}), ChunkFormat::PaletteLegacy, ""},
      {"packed states only", legacy({"BlockStates"}), ChunkFormat::PaletteLegacy, ""},
      {"none of the keys", legacy({}), ChunkFormat::PaletteLegacy, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_chunk(c.in);
    if (c.format) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().display();
      EXPECT_EQ(r->format, *c.format) << c.what;
    } else {
      // This has to stop the test, because the next line reads the error, which exists only on
      // failure.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().display(), c.error) << c.what;
    }
  }
}

TEST(Chunk, LegacyBiomeForms) {
  // Puts one Biomes tag of the caller's choice into an otherwise minimal legacy chunk and returns
  // the biomes parsed from it.
  auto with = [](auto add) {
    auto c = parse_chunk(test::nbt_root([&](NbtWriter& w) {
      w.compound("Level").int_("xPos", 0).int_("zPos", 0).list("Sections", 10, 0);
      add(w);
      w.end();
    }));
    // ASSERT_TRUE cannot be used here, as it returns void from the enclosing function and this
    // lambda returns a value.
    EXPECT_TRUE(c);
    return c->biomes;
  };
  auto b256 = with([](NbtWriter& w) { w.bytes("Biomes", Bytes(256, 200)); });
  ASSERT_TRUE(std::holds_alternative<Biomes2D>(b256));
  // Read as a signed byte, 200 would come out as -56.
  EXPECT_EQ(std::get<Biomes2D>(b256).ids[0], 200);  // ids are unsigned bytes
  // 1.13 and 1.14 store the flat grid as 256 ints.
  EXPECT_TRUE(std::holds_alternative<Biomes2D>(with([](NbtWriter& w) { w.ints("Biomes", std::vector<int>(256, 4)); })));
  EXPECT_TRUE(
      std::holds_alternative<Biomes3D>(with([](NbtWriter& w) { w.ints("Biomes", std::vector<int>(1024, 4)); })));
  // 4096 bytes are 1024 big-endian ints. Byte 7 is the low byte of the int at index 1, so that id
  // is 9; read in the other byte order it would be 9 << 24.
  Bytes be(4096, 0);
  be[7] = 9;
  auto b4096 = with([&](NbtWriter& w) { w.bytes("Biomes", be); });
  ASSERT_TRUE(std::holds_alternative<Biomes3D>(b4096));
  EXPECT_EQ(std::get<Biomes3D>(b4096).ids.size(), 1024u);
  EXPECT_EQ(std::get<Biomes3D>(b4096).ids[1], 9);
  // A Biomes tag of the wrong type does not fail the chunk, it only leaves the chunk without
  // biomes.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(with([](NbtWriter& w) { w.string("Biomes", "x"); })));
}

TEST(Chunk, SectionFields) {
  // block_states is an int here instead of a compound. The section keeps its Y and comes out with
  // no palette and no block data, without an error.
  auto bad_states = NbtWriter().int_("Y", 3).int_("block_states", 1).end().out;
  // One section mixes the older keys Palette and BlockStates with the newer biomes compound. It
  // also carries wrong types on purpose: a property that is an int, a palette entry whose Name is
  // an int, and a byte array whose length is no multiple of eight.
  NbtWriter section;
  section.int_("Y", 2)
      .list("Palette", 10, 2)
      .string("Name", "minecraft:oak_log")
      .compound("Properties")
      .string("axis", "y")
      .int_("odd", 1)
      .end()
      .end()
      .int_("Name", 5)
      .end()
      .bytes("BlockStates", Bytes(17, 1))
      .compound("biomes")
      .list("palette", 8, 2)
      .str("minecraft:plains")
      .str("minecraft:desert")
      .longs("data", {5})
      .end()
      .end();
  // The entries passed in already end with their own closing tag, so the single end here closes
  // the root and not "s".
  auto parse = [](Bytes entries) {
    Bytes whole = NbtWriter().compound("").compound("s").raw(entries).end().out;
    auto root = read_nbt(whole);
    EXPECT_TRUE(root);
    return parse_chunk_section(*nbt_find(*root, "s"));
  };
  auto empty = parse(bad_states);
  EXPECT_EQ(empty.y, 3);
  EXPECT_TRUE(empty.palette.empty());
  EXPECT_TRUE(empty.block_data.empty());

  auto s = parse(section.out);
  ASSERT_EQ(s.palette.size(), 2u);
  // The int property "odd" is skipped, since only string values are kept.
  EXPECT_EQ(s.palette[0].properties, (std::vector<std::pair<std::string, std::string>>{{"axis", "y"}}));
  // The entry with the bad name stays in the palette with an empty name. Dropping it would shift
  // the index of each entry after it.
  EXPECT_EQ(s.palette[1].name, "");
  // 17 bytes give two 64-bit words, and the odd byte is left out.
  EXPECT_EQ(s.block_data.size(), 2u);
  EXPECT_EQ(s.biome_palette, (std::vector<std::string>{"minecraft:plains", "minecraft:desert"}));
  EXPECT_EQ(s.biome_data, std::vector<std::uint64_t>{5});
}

TEST(Packed, TightAndPaddedLayouts) {
  // Five bits: tight packing has 320 words and runs across them; padded has 342.
  std::vector<std::uint64_t> tight(320, 0), padded(342, 0);
  // Entry 25 starts at bit 125, which is bit 61 of word 1. Its value 25 (binary 11001) leaves the
  // low three bits there, and 25 >> 3 = 3 goes into word 2. The condition also avoids a shift by
  // 64 when an entry starts on a word boundary, and keeps entry 4095, which ends exactly at bit 64
  // of word 319, from touching a word past the end.
  auto put_tight = [&](std::uint32_t i, std::uint64_t v) {
    std::uint64_t bit = i * 5ull;
    tight[bit / 64] |= v << (bit % 64);
    if (bit % 64 + 5 > 64) tight[bit / 64 + 1] |= v >> (64 - bit % 64);
  };
  for (std::uint32_t i = 0; i < 4096; ++i) {
    put_tight(i, i % 31);
    // Twelve five-bit entries use 60 bits and the top four stay unused, so entry 13 sits in word 1
    // at bit 5. Values of i % 31 stay at or below 30 and fit five bits.
    padded[i / 12] |= std::uint64_t(i % 31) << ((i % 12) * 5);
  }
  // The layout is worked out from the number of words alone: 320 has to mean tight packing and 342
  // padded, with no data version to help.
  auto lt = block_layout(tight.size()), lp = block_layout(padded.size());
  EXPECT_TRUE(lt.spanning);
  EXPECT_FALSE(lp.spanning);
  for (std::uint32_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(packed_entry(tight, lt, i), i % 31) << i;
    ASSERT_EQ(packed_entry(padded, lp, i), i % 31) << i;
  }
  // Entry 4095 would be in word 4095 / 12 = 341, beyond the ten words given, so the answer is no
  // value and not a read past the span.
  EXPECT_FALSE(packed_entry(std::span(padded).first(10), lp, 4095));
  EXPECT_EQ(block_layout(0).bits, 0u);
  // Biomes: three palette entries need 2 bits, five need 3 (four words of 21 entries).
  EXPECT_EQ(biome_layout(3).bits, 2u);
  EXPECT_EQ(biome_layout(5).bits, 3u);
  EXPECT_EQ(biome_layout(1).bits, 0u);
  std::vector<std::uint64_t> biomes = {0, 0, 0, std::uint64_t{4} << 3};  // entry 64 = 3 * 21 + 1
  EXPECT_EQ(packed_entry(biomes, biome_layout(5), 64), 4u);
}

TEST(Packed, WholeSectionsUnpackAsSingleEntriesRead) {
  // Every width in both packings, whole and cut short (the missing entries are kNoEntry).
  std::mt19937_64 random(3);
  // 1024 words are the most any width needs: 16 bits times 4096 entries, divided by 64. The fixed
  // seed makes a failure repeatable.
  std::vector<std::uint64_t> words(64 * 16);
  for (auto& w : words) w = random();
  std::array<std::uint16_t, 4096> out;
  for (std::uint32_t bits = 1; bits <= 16; ++bits) {
    for (bool spanning : {true, false}) {
      // With five bits this gives 64 * 5 = 320 words spanning, and (4096 + 12 - 1) / 12 = 342
      // padded, rounded up for the partly filled last word.
      const std::size_t full = spanning ? 64 * bits : (4096 + 64 / bits - 1) / (64 / bits);
      // A cut can fall inside an entry. Five bits spanning cut to 320 / 3 = 106 words hold 6784
      // bits, so entry 1356, at bit 6780, has only four of its five bits, and both readers have to
      // treat it alike.
      for (std::size_t n : {full, full / 3, std::size_t{1}}) {
        const std::span<const std::uint64_t> data(words.data(), n);
        const PackedLayout layout{bits, spanning};
        unpack_all(data, layout, out.data(), 4096);
        for (std::uint32_t i = 0; i < 4096; ++i) {
          auto one = packed_entry(data, layout, i);
          ASSERT_EQ(out[i], one ? *one : kNoEntry)
              << bits << (spanning ? " spanning" : " padded") << " words " << n << " entry " << i;
        }
      }
    }
  }
}

// Block name and properties at (x, y, z) of a decoded chunk, the way the game's text dump prints them.
std::string block_text(const ChunkData& c, int x, int y, int z) {
  // x and z must be within the chunk, 0 to 15, while y is a world height. Shifting and masking
  // also work below zero: y = -1 gives section -1 and row 15. For (3, 70, 5) the section is 4 and
  // the index 6 * 256 + 5 * 16 + 3 = 1619.
  for (const auto& s : c.sections) {
    if (s.y != (y >> 4)) continue;
    auto idx = packed_entry(s.block_data, block_layout(s.block_data.size()), (y & 15) * 256 + z * 16 + x);
    // "?" stands for an index that is absent or outside the palette and "none" for a missing
    // section. Neither can equal a Block{...} text, so both show up as a mismatch.
    if (!idx || *idx >= s.palette.size()) return "?";
    const auto& st = s.palette[*idx];
    std::string out = "Block{" + st.name + "}";
    // Sorted on a copy, so the text does not depend on the order in which the properties were
    // stored.
    auto props = st.properties;
    std::sort(props.begin(), props.end());
    if (!props.empty()) {
      out += "[";
      for (std::size_t i = 0; i < props.size(); ++i) out += (i ? "," : "") + props[i].first + "=" + props[i].second;
      out += "]";
    }
    return out;
  }
  return "none";
}

TEST(Chunk, PaletteDecodingMatchesTheGamesDump) {
  auto region = kData / "region/xmcl-1.16.4";
  std::optional<ChunkData> chunk;
  // Takes the first filled slot. Slots run along x first, so slot 37 is x 5, z 1; in region 0, 0
  // these are also the chunk's own coordinates.
  for (int slot = 0; slot < 1024 && !chunk; ++slot) {
    auto bytes = read_region_chunk(region, 0, 0, slot, slot % 32, slot / 32);
    ASSERT_TRUE(bytes);
    if (*bytes) chunk = *parse_chunk(**bytes);
  }
  ASSERT_TRUE(chunk);
  std::ifstream dump(region / "mock.txt");
  std::string line;
  int checked = 0;
  while (std::getline(dump, line)) {
    // The block text is read up to the next space, and the leading number is read only to get past
    // it.
    std::istringstream in(line);
    int n, x, y, z;
    std::string block;
    in >> n >> x >> y >> z >> block;
    ASSERT_EQ(block_text(*chunk, x, y, z), block) << line;
    ++checked;
  }
  // Without this count a dump that is missing or cut short would pass with few comparisons or
  // none.
  EXPECT_EQ(checked, 512);
}

// Every chunk of every region fixture decodes; the counts are those of the fixtures' notes.
TEST(Chunk, RealRegionsDecode) {
  struct Case {
    const char* dir;
    int rx, rz;
    int chunks;
    ChunkFormat format;
  } cases[] = {
      {"region/anvil112", 0, 0, 103, ChunkFormat::NumericLegacy},
      {"region/anvil113", 0, 0, 147, ChunkFormat::PaletteLegacy},
      {"region/anvil114", 0, 0, 199, ChunkFormat::PaletteLegacy},
      {"region/anvil115", 0, 0, 199, ChunkFormat::PaletteLegacy},
      {"region/anvil116", 0, 0, 292, ChunkFormat::PaletteLegacy},
      {"region/querz-1.17.1", -3, -2, 1, ChunkFormat::PaletteLegacy},
      {"region/querz-1.18", -1, -1, 1, ChunkFormat::Modern},
      {"region/querz-1.18", 15, -9, 1, ChunkFormat::Modern},
      {"region/xmcl-1.16.4", 0, 0, 1, ChunkFormat::PaletteLegacy},
      {"region/prismarine-1.21.1", 0, 0, 225, ChunkFormat::Modern},
  };
  for (const auto& c : cases) {
    int found = 0;
    for (int slot = 0; slot < 1024; ++slot) {
      // Slot 37 of region -3, -2 is chunk -96 + 5 = -91, -64 + 1 = -63. The parsed position is
      // compared with this below, which ties each slot to the chunk stored in it.
      int cx = c.rx * 32 + slot % 32, cz = c.rz * 32 + slot / 32;
      auto bytes = read_region_chunk(kData / c.dir, c.rx, c.rz, slot, cx, cz);
      ASSERT_TRUE(bytes) << c.dir << " " << slot << ": " << bytes.error().display();
      // An empty slot is a success without bytes, unlike a read error, which the line above stops
      // on.
      if (!*bytes) continue;
      auto chunk = parse_chunk(**bytes);
      ASSERT_TRUE(chunk) << c.dir << " " << slot << ": " << chunk.error().display();
      EXPECT_EQ(chunk->format, c.format) << c.dir;
      EXPECT_EQ(chunk->chunk_x, cx) << c.dir;
      EXPECT_EQ(chunk->chunk_z, cz) << c.dir;
      ++found;
    }
    // Catches chunks that were wrongly taken for empty slots, which nothing in the loop would
    // notice.
    EXPECT_EQ(found, c.chunks) << c.dir;
  }
}

TEST(Chunk, RawChunkFiles) {
  struct Case {
    const char* file;
    ChunkFormat format;
    std::size_t sections;
  } cases[] = {{"chunks/1.12.chunk", ChunkFormat::NumericLegacy, 5},
               {"chunks/etho.chunk", ChunkFormat::PaletteLegacy, 0},
               {"chunks/21w44a-test1.nbt", ChunkFormat::Modern, 24}};
  for (const auto& c : cases) {
    auto chunk = parse_chunk(test::read_file(kData / c.file));
    ASSERT_TRUE(chunk) << c.file << ": " << chunk.error().display();
    EXPECT_EQ(chunk->format, c.format) << c.file;
    // A count of 0 in the table means the number of sections is not checked.
    if (c.sections) {
      EXPECT_EQ(chunk->sections.size(), c.sections) << c.file;
    }
  }
}

}  // namespace
}  // namespace tovel::worldmap
