/*
 * Checks how block and biome colours are loaded and looked up. Embedded tables are chosen by data
 * version and loaded as a whole, while small JSON and CSV texts written here pin down single rules
 * and error messages. Most tests follow the same path: load a table, then resolve a block name
 * with its properties to a colour and a tint kind, or a biome to its tints. The last test covers
 * the two steps that need no table, reading a hex colour and blending it with a biome tint. No
 * test leaves state behind for another.
 */
#include "tovel/worldmap/colors.hpp"

#include <gtest/gtest.h>

namespace tovel::worldmap {
namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

// Asking with a table's own start version has to return that same table, so a missing or
// misnumbered one shows at once.
TEST(ColorTables, EveryEmbeddedTableLoads) {
  for (int start : {1451, 1901, 2200, 2504, 2681, 2834, 3080, 3207, 3940, 4536, 4764, 4883, 4998}) {
    auto t = embedded_table_for(start);
    EXPECT_EQ(t.start, start);
    auto tables = load_color_tables(t.json, t.numeric_biome_keys);
    ASSERT_TRUE(tables) << start << ": " << tables.error().display();
    // The lower bound only guards against a table that parses but comes out nearly empty.
    EXPECT_GT(tables->blocks.size(), 500u) << start;
    // Tables that start before 2834 key their biome tints by number, later ones by name. The flag
    // passed to the loader comes from the table itself and has to agree with that split.
    EXPECT_EQ(tables->numeric_tints.has_value(), start < 2834) << start;
  }
  auto legacy = load_legacy_color_tables();
  ASSERT_TRUE(legacy) << legacy.error().display();
  EXPECT_GT(legacy->legacy_blocks->size(), 1000u);
  // Legacy blocks are keyed by id << 4 | metadata, so 32 is id 2 with metadata 0. A missing key
  // makes at() throw, which also fails the test.
  const auto& grass = legacy->legacy_blocks->at(32);
  EXPECT_EQ(grass.tint, TintKind::Grass);
  EXPECT_TRUE(legacy->legacy_blocks->at(8 << 4).water);
  EXPECT_TRUE(legacy->legacy_blocks->at(0).transparent);
  EXPECT_TRUE(legacy->numeric_tint(1));
}

// The table chosen is the one with the highest start that is not above the version: 2833 still
// gets 2681, and 2834 is the first to get its own. Versions beyond the newest start stay with the
// newest table.
TEST(ColorTables, TableChoiceByDataVersion) {
  struct Case {
    int version, start;
  } cases[] = {{1451, 1451}, {1900, 1451}, {2833, 2681}, {2834, 2834},
               {3079, 2834}, {4997, 4883}, {5000, 4998}, {100000, 4998}};
  for (auto c : cases) EXPECT_EQ(embedded_table_for(c.version).start, c.start) << c.version;
}

TEST(ColorTables, ResolveFromTheNewestTable) {
  auto t = load_color_tables(embedded_table_for(4998).json, false);
  ASSERT_TRUE(t);
  // A property the table does not know has no effect, and the block still gets its own colour and
  // not the white used for unknown blocks.
  auto stone = resolve_block_color(*t, "minecraft:stone", {{"odd", "x"}});
  EXPECT_EQ(stone.tint, TintKind::None);
  EXPECT_NE(stone.color, 0xFFFFFFu);
  EXPECT_EQ(resolve_block_color(*t, "minecraft:grass_block", {{"snowy", "false"}}).tint, TintKind::Grass);
  EXPECT_EQ(resolve_block_color(*t, "minecraft:leaf_litter", {}).tint, TintKind::DryFoliage);
  EXPECT_EQ(resolve_block_color(*t, "minecraft:oak_leaves", {}).tint, TintKind::Foliage);
  auto water = resolve_block_color(*t, "minecraft:water", {{"level", "0"}});
  EXPECT_TRUE(water.water);
  EXPECT_EQ(water.tint, TintKind::Water);
  // An unknown block is no error: it comes out plain white, with no tint and both flags off.
  // Comparing the whole struct covers all four fields.
  EXPECT_EQ(resolve_block_color(*t, "somemod:gadget", {}), (BlockColor{0xFFFFFF, TintKind::None, false, false}));
  EXPECT_TRUE(resolve_block_color(*t, "minecraft:air", {}).transparent);
  // Crops change colour as they grow.
  EXPECT_NE(resolve_block_color(*t, "minecraft:wheat", {{"age", "0"}}).color,
            resolve_block_color(*t, "minecraft:wheat", {{"age", "7"}}).color);
}

// A small table with one block per rule. "states" gives each property value a number, and a
// block's values are turned through it into the key looked up in that block's own "states". The
// three and five tint colours of the two biomes test the optional fourth one.
constexpr std::string_view kSmall = R"({
  "states": {"waterlogged": {"false": 1, "true": 0}, "powered": {"false": 9, "true": 8},
             "shape": {"ascending_north": 28, "north_south": 27}},
  "colors": {
    "minecraft:stone": "7d7d7d",
    "minecraft:grass_block": {"color": "939393", "properties": 2},
    "x:foliage": {"color": "102030", "properties": 20},
    "x:none": {"color": "102030", "properties": 48},
    "x:white": {"properties": 8},
    "minecraft:activator_rail": {"states": {"AgIAEA==": "aa0000", "AgIAAA==": "00bb00"}, "default": "0000cc"},
    "x:nodefault": {"states": {"AQ==": "123456"}}
  },
  "tints": {"minecraft:plains": ["91bd59", "77ab2f", "3f76e4"], "minecraft:a": ["1", "2", "3", "4", "5"]}
})";

// The second rail row lists its properties in another order and adds an unknown one, yet has to
// reach the same colour as the first. The third matches no key and falls back to "default".
// x:white has no colour of its own and becomes white, but its tint still applies.
TEST(ColorTables, StateDependentColoursAndTintFlags) {
  auto t = load_color_tables(kSmall, false);
  ASSERT_TRUE(t) << t.error().display();
  struct Case {
    const char* name;
    Props props;
    std::uint32_t color;
    TintKind tint;
  } cases[] = {
      {"minecraft:activator_rail",
       {{"powered", "false"}, {"shape", "ascending_north"}, {"waterlogged", "false"}},
       0xaa0000,
       TintKind::None},
      {"minecraft:activator_rail",
       {{"unknown", "1"}, {"shape", "ascending_north"}, {"powered", "false"}, {"waterlogged", "false"}},
       0xaa0000,
       TintKind::None},
      {"minecraft:activator_rail", {{"powered", "true"}, {"shape", "ascending_north"}}, 0x0000cc, TintKind::None},
      {"x:nodefault", {{"waterlogged", "true"}}, 0x123456, TintKind::None},
      {"minecraft:grass_block", {}, 0x939393, TintKind::Grass},
      {"x:foliage", {}, 0x102030, TintKind::Foliage},
      {"x:none", {}, 0x102030, TintKind::None},
      {"x:white", {}, 0xFFFFFF, TintKind::Water},
  };
  for (const auto& c : cases) {
    auto got = resolve_block_color(*t, c.name, c.props);
    EXPECT_EQ(got.color, c.color) << c.name;
    EXPECT_EQ(got.tint, c.tint) << c.name;
  }
  // Three colours leave dry foliage at 0. With five, the fourth is taken and the fifth is ignored.
  // An unknown biome gives no tint at all, which differs from a tint of zeros.
  EXPECT_EQ(t->named_tint("minecraft:plains")->dry_foliage, 0u);
  EXPECT_EQ(t->named_tint("minecraft:a")->dry_foliage, 4u);
  EXPECT_FALSE(t->named_tint("minecraft:b"));
}

TEST(ColorTables, MalformedTablesFailWithTheirMessage) {
  // Joins three JSON fragments into a table, so a case can spoil one part and leave the others
  // valid.
  auto with = [](std::string states, std::string colors, std::string tints) {
    return "{\"states\": " + states + ", \"colors\": " + colors + ", \"tints\": " + tints + "}";
  };
  // A table keyed by name must contain minecraft:plains. Supplying it here keeps that requirement
  // from being the cause of failure in the cases about states and colours.
  const std::string ok_tints = R"({"minecraft:plains": ["1"]})";
  struct Case {
    std::string json;
    bool numeric;
    std::string message;
  } cases[] = {
      {"{", false, "failed to parse colors json"},
      {R"({"colors": {}, "tints": {}})", false, "colors json missing 'states'"},
      {with("[]", "{}", ok_tints), false, "'states' is not an object"},
      {with(R"({"a": 1})", "{}", ok_tints), false, "state 'a' is not an object"},
      {with(R"({"a": {"x": -1}})", "{}", ok_tints), false, "state bit is not an integer"},
      {R"({"states": {}, "tints": {}})", false, "colors json missing 'colors'"},
      {with("{}", R"({"b": 5})", ok_tints), false, "block color 'b' is invalid"},
      {with("{}", R"({"b": {"states": 1}})", ok_tints), false, "block color states 'b' is invalid"},
      {with("{}", R"({"b": {"states": {}}})", ok_tints), false, "no color for block 'b'"},
      {with("{}", R"({"b": {"states": {"A*==": "1"}}})", ok_tints), false, "invalid base64 character: *"},
      {with("{}", R"({"b": {"states": {"AQ==": 1}}})", ok_tints), false, "invalid block color"},
      {with("{}", R"({"b": {"color": 1}})", ok_tints), false, "color is not a hex string"},
      {with("{}", R"({"b": "#fff"})", ok_tints), false, "invalid hex color '#fff'"},
      {with("{}", "{}", R"({"minecraft:plains": "1"})"), false, "biome tints is not an array"},
      {with("{}", "{}", R"({"minecraft:desert": ["1"]})"), false, "missing minecraft:plains biome tint"},
      {with("{}", "{}", R"({"x1": ["1"]})"), true, "invalid biome id 'x1'"},
  };
  for (const auto& c : cases) {
    auto t = load_color_tables(c.json, c.numeric);
    ASSERT_FALSE(t) << c.json;
    EXPECT_EQ(t.error().kind, WorldMapError::Kind::ColorMapping);
    // Only the beginning is compared, so a message may carry further detail after the expected
    // text.
    EXPECT_EQ(t.error().message.substr(0, c.message.size()), c.message) << c.json;
  }
  // Numeric keys may have a leading plus, and an id above 255 does not fail the load. No plains
  // entry is needed here, unlike in a table keyed by name. Colours are hex strings even when they
  // look decimal.
  auto numeric = load_color_tables(with("{}", "{}", R"({"+1": ["5"], "300": ["6"]})"), true);
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->numeric_tint(1)->grass, 5u);
  EXPECT_FALSE(numeric->numeric_tint(2));
}

// Covers CRLF line ends, spaces around fields and a repeated block. The two lines for block 2
// share the key 2 << 4 = 32 and the later one wins; block 18 with metadata 1 becomes 18 << 4 | 1 =
// 289. The tint kind is not in the file, so it has to follow from the block id.
TEST(ColorTables, LegacyCsvRules) {
  auto t =
      load_legacy_color_tables("2;0;939393\r\n 18 ; 1 ; 00ff00\n2;0;111111\n", "1;91bd59;77ab2f;3f76e4\n400;1;2;3\n");
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->legacy_blocks->at(32), (BlockColor{0x111111, TintKind::Grass, false, false}));
  EXPECT_EQ(t->legacy_blocks->at(18 << 4 | 1).tint, TintKind::Foliage);
  // The file has three colours per biome, so dry foliage stays 0.
  EXPECT_EQ(*t->numeric_tint(1), (BiomeTint{0x91bd59, 0x77ab2f, 0x3f76e4, 0}));
  struct Case {
    std::string colors, biomes, message;
  } cases[] = {
      {"1;0;1\nx;0;1\n", "", "csv line 1 invalid block id"},
      {"1\n", "", "csv line 0 missing block data"},
      {"1;0\n", "", "colors.csv line 0 missing color"},
      {"1;0;zz\n", "", "colors.csv line 0 invalid hex 'zz'"},
      {"", "1;2\n", "biome_colors.csv line 0 missing foliage"},
      {"", "1;2;3;g\n", "biome_colors.csv line 0 invalid water color 'g'"},
  };
  for (const auto& c : cases) {
    auto r = load_legacy_color_tables(c.colors, c.biomes);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// A hex colour may use either case and one leading plus, but needs at least one digit and must fit
// 32 bits, which the nine digits of 100000000 do not.
TEST(ColorTables, HexAndBiomeTint) {
  EXPECT_EQ(parse_hex_color("+7D7d7d"), 0x7d7d7du);
  EXPECT_FALSE(parse_hex_color("#7d7d7d"));
  EXPECT_FALSE(parse_hex_color("+"));
  EXPECT_FALSE(parse_hex_color("100000000"));
  // Each channel is multiplied by the tint's and shifted right by 8, so even white darkens
  // slightly: 0x80 * 0xff >> 8 is 0x7f. A grass tint of 0 counts as absent and is replaced by
  // 0x91bd59, giving 0x485e2c. In the last row dry foliage uses its own colour and not the foliage
  // one, so only red remains.
  struct Case {
    TintKind kind;
    BiomeTint tint;
    std::uint32_t out;
  } cases[] = {
      {TintKind::None, {}, 0x808080},
      {TintKind::Grass, {}, (0x80 * 0x91 >> 8) << 16 | (0x80 * 0xbd >> 8) << 8 | (0x80 * 0x59 >> 8)},
      {TintKind::Water, {0, 0, 0xffffff, 0}, 0x7f7f7f},
      {TintKind::DryFoliage, {0, 0x010101, 0, 0}, 0},
      {TintKind::DryFoliage, {0, 0x010101, 0, 0xff0000}, 0x7f0000},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_biome_tint(0x808080, c.kind, c.tint), c.out);
}

}  // namespace
}  // namespace tovel::worldmap
