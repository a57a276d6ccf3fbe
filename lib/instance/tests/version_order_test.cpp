/*
 * Checks how version ids are parsed and compared, how instances are sorted, and how a sort key is
 * read from JSON. The parsing and comparison tests walk tables of ids. The sorting test builds a
 * small instance list, sorts it by each key in its table from two opposite input orders, and
 * expects one result, so equal keys must be settled by name and then id.
 */
#include <gtest/gtest.h>

#include "tovel/core/json.hpp"
#include "tovel/instance/version_order.hpp"

namespace tovel::instance {
namespace {

TEST(MinecraftVersion, ParsedIntoItsForm) {
  struct Case {
    std::string id;
    MinecraftVersionKey key;
  };
  const PreRelease pre1{PreReleaseKind::PreRelease, 1};
  const PreRelease rc2{PreReleaseKind::ReleaseCandidate, 2};
  // Unreadable tails are dropped rather than failing the id: "-pre" without a number leaves a
  // plain release, "x" as patch counts as 0, and a fourth number is ignored. An id that fits
  // neither the release nor the snapshot form keeps its whole text in OtherKey.
  const Case cases[] = {
      {"1.20.1", ReleaseKey{1, 20, 1, std::nullopt}},
      {"1.20", ReleaseKey{1, 20, 0, std::nullopt}},
      {"1.20.5-pre1", ReleaseKey{1, 20, 5, pre1}},
      {"1.20.5-rc2", ReleaseKey{1, 20, 5, rc2}},
      {"1.20.5-pre", ReleaseKey{1, 20, 5, std::nullopt}},
      {"1.16.5-OptiFine", ReleaseKey{1, 16, 5, std::nullopt}},
      {"1.16.x", ReleaseKey{1, 16, 0, std::nullopt}},
      {"+1.020.1.9", ReleaseKey{1, 20, 1, std::nullopt}},
      {"1.256", OtherKey{"1.256"}},
      {"1", OtherKey{"1"}},
      {"b1.7.3", OtherKey{"b1.7.3"}},
      {"24w14a", SnapshotKey{24, 14, "a"}},
      {"24w14", SnapshotKey{24, 14, ""}},
      {"24w", OtherKey{"24w"}},
      {"2w14a", OtherKey{"2w14a"}},
      {"24w300a", OtherKey{"24w300a"}},
      {"24wxyz", OtherKey{"24wxyz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_minecraft_version(c.id), c.key) << c.id;
}

TEST(MinecraftVersion, Comparison) {
  using std::strong_ordering;
  struct Case {
    std::string a;
    std::string b;
    strong_ordering expected;
  };
  const auto less = strong_ordering::less, equal = strong_ordering::equal, greater = strong_ordering::greater;
  // Releases and snapshots meet on a year and week scale: 1.21 stands at 2024 week 24, above
  // 24w14a, while 1.21.2 ties with 24w40a. Equal therefore does not mean the same id, and a sort
  // needs a further tie rule.
  const Case cases[] = {
      {"1.20.1", "1.20.1-rc1", greater},
      {"1.20.1-rc1", "1.20.1-pre2", greater},
      {"1.20.1-pre2", "1.20.1-pre1", greater},
      {"1.20.1-pre1", "1.20", greater},
      {"1.20.10", "1.20.9", greater},
      {"1.21", "1.21.0", equal},
      {"24w14b", "24w14a", greater},
      {"24w15a", "24w14b", greater},
      {"23w51b", "1.20.4", less},  // both 2023; the release's week is capped at 52
      {"24w14a", "1.20.4", greater},
      {"1.21", "24w14a", greater},  // 2024, week 24
      {"1.21.2", "24w40a", equal},
      {"24w40a", "1.21.2", equal},
      {"a1.2.6", "b1.7.3", less},
      {"b1.7.3", "1.0", less},
      {"b1.7.3", "20w14a", less},
      {"1.0", "b1.7.3", greater},
      {"b1.7", "b1.7.3", less},
      {"1.16.5-OptiFine", "1.16.5", equal},
      {"1.5.2", "13w10a", less},  // minor 5: year 2008
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(compare_minecraft_versions(c.a, c.b) == c.expected) << c.a << " vs " << c.b;
  }
}

Instance make(std::string id, std::string name, std::string version, std::optional<std::uint64_t> last_played) {
  Instance i;
  i.id = std::move(id);
  i.config.name = std::move(name);
  i.config.runtime.minecraft = std::move(version);
  i.last_played = last_played;
  return i;
}

// Works as a compact picture of the order because the ids used here are single characters.
std::string order(const std::vector<Instance>& list) {
  std::string ids;
  for (const auto& i : list) ids += i.id;
  return ids;
}

TEST(InstanceSort, TiesFollowNameThenIdWhateverTheFolderOrder) {
  const std::vector<Instance> listed = {
      make("a", "apple", "1.21.2", std::nullopt),  // equal to 24w40a
      make("b", "Zebra", "b1.7.3", 5),
      make("c", "apple", "24w40a", 9),
      make("d", "banana", "1.20.4", std::nullopt),
      make("e", "Apple", "a1.2.6", 5),
  };
  const std::map<std::string, std::uint64_t> playtime = {{"a", 0}, {"b", 30}, {"c", 0}, {"d", 30}, {"e", 100}};
  struct Case {
    InstanceSortBy by;
    std::string expected;
  };
  // Names compare by case, capitals first, so "Zebra" precedes "apple". The other keys run from
  // highest to lowest: for LastPlayed, c (9) leads, e and b (both 5) follow by name, and a and d,
  // without a time, come last.
  const Case cases[] = {
      {InstanceSortBy::Name, "ebacd"},
      {InstanceSortBy::Version, "acdbe"},
      {InstanceSortBy::Playtime, "ebdac"},
      {InstanceSortBy::LastPlayed, "cebad"},
  };
  for (const auto& c : cases) {
    auto list = listed;
    int asked = 0;
    sort_instances(list, c.by, [&](const Instance& i) {
      ++asked;
      return playtime.at(i.id);
    });
    EXPECT_EQ(order(list), c.expected) << static_cast<int>(c.by);
    // Playtime is asked for once per instance, not once per comparison, and not at all for other
    // keys.
    EXPECT_EQ(asked, c.by == InstanceSortBy::Playtime ? 5 : 0);
    // The folders' order differs between file systems; ties must not show it.
    auto reversed = std::vector<Instance>(listed.rbegin(), listed.rend());
    sort_instances(reversed, c.by, [&](const Instance& i) { return playtime.at(i.id); });
    EXPECT_EQ(order(reversed), c.expected) << "reversed " << static_cast<int>(c.by);
  }
}

TEST(InstanceSort, ReadFromItsExactName) {
  EXPECT_EQ(core::parse_json<InstanceSortBy>(R"("LastPlayed")").value(), InstanceSortBy::LastPlayed);
  // Wrong case, a trailing space, a number and null are all refused.
  for (const char* bad : {R"("lastPlayed")", R"("Playtime ")", "2", "null"}) {
    EXPECT_FALSE(core::parse_json<InstanceSortBy>(bad)) << bad;
  }
}

}  // namespace
}  // namespace tovel::instance
