// The version lists against fake loader services: order, merge, failures,
// and the 1800-second caches under a clock the test sets.

#include <gtest/gtest.h>

#include <atomic>

#include "tovel/loader/version_lists.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::loader {
namespace {

using testing::FakeService;
using testing::Reply;

// Each version is split into pieces and compared piece by piece, largest first. Numbers compare as
// numbers (10 before 9), text ranks above a number ("x" before 9), and a longer version ranks
// above its own beginning (2.9.1 before 2.9). Empty pieces are skipped, so "1.0..2" and "1.0.2"
// share the key 1, 0, 2; giving that pair in both orders shows that the sort is stable.
TEST(ForgeVersionOrder, NewestFirstByPiece) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"1.0-2.8.1", "1.0-2.10", "1.0-2.9"}, {"1.0-2.10", "1.0-2.9", "1.0-2.8.1"}},
      {{"1.0-2.9", "1.0-2.x"}, {"1.0-2.x", "1.0-2.9"}},
      {{"1.0-2.9", "1.0-2.9.1"}, {"1.0-2.9.1", "1.0-2.9"}},
      {{"1.0..2", "1.0.2"}, {"1.0..2", "1.0.2"}},  // one key: order kept
      {{"1.0.2", "1.0..2"}, {"1.0.2", "1.0..2"}},
      {{"1.99999999999999999999999", "1.18446744073709551614"},
       {"1.99999999999999999999999", "1.18446744073709551614"}},
      {{"b", "ab", "a"}, {"b", "ab", "a"}},
      {{"7"}, {"7"}},
  };
  for (auto& c : cases) {
    auto v = c.given;
    sort_versions_descending(v);
    EXPECT_EQ(v, c.sorted);
  }
  // Both '.' and '-' separate pieces, so the game version and the build form one flat key of six
  // numbers.
  EXPECT_EQ(forge_version_key("1.20.1-47.2.0"), (std::vector<VersionSegment>{1ull, 20ull, 1ull, 47ull, 2ull, 0ull}));
  EXPECT_EQ(forge_version_key("99999999999999999999999-x"),
            (std::vector<VersionSegment>{UINT64_MAX, std::string("x")}));
}

// A minimal readable Quilt entry in which only the version varies, so the order of a list can
// depend on nothing else.
std::string quilt_entry(const std::string& version) {
  return R"({"loader":{"separator":".","build":1,"maven":"m","version":")" + version +
         R"("},"launcherMeta":{"version":1,"libraries":{"client":[],"common":[],"server":[]},"mainClass":{}}})";
}

// One fake stands for every loader service. Only Quilt gets a path prefix; the others are told
// apart by the paths they request.
struct Services {
  FakeService meta;
  LoaderHosts hosts() const { return {meta.base_url(), meta.base_url() + "/q", meta.base_url(), meta.base_url()}; }
};

TEST(LoaderLists, FabricInServiceOrderQuiltNumerically) {
  Services s;
  s.meta.on("GET", "/v2/versions/loader/1.20.4", Reply{200, R"([])"});
  s.meta.on("GET", "/q/v3/versions/loader/1.20.4",
            Reply{200, "[" + quilt_entry("0.9.2") + "," + quilt_entry("0.29.0") + "," + quilt_entry("0.10.0") + "]"});
  // An empty list is a valid answer, not an error.
  auto fabric = fetch_fabric_version_list(s.hosts(), "1.20.4");
  ASSERT_TRUE(fabric) << fabric.error().message;
  EXPECT_TRUE(fabric->empty());
  // No reply is registered for this version, so the call fails, but the fake still records the
  // path that was asked for.
  auto odd = fetch_fabric_version_list(s.hosts(), "1.20 x/..");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().kind, LoaderError::Kind::Network);
  // One encoded segment: the fake sees it decoded, not as a path that climbs.
  EXPECT_EQ(s.meta.requests().back().path, "/v2/versions/loader/1.20 x/..");

  auto quilt = fetch_quilt_version_list(s.hosts(), "1.20.4");
  ASSERT_TRUE(quilt) << quilt.error().message;
  std::vector<std::string> order;
  for (const auto& q : *quilt) order.push_back(q.loader.version);
  // By number 29 > 10 > 9; compared as text, "0.9.2" would have come first.
  EXPECT_EQ(order, (std::vector<std::string>{"0.29.0", "0.10.0", "0.9.2"}));
}

// The versions under the newer path come first, followed by those under the older one. Each part
// keeps the order of its reply and nothing is sorted or merged away, so "20.2.3-beta" stays in
// twice.
TEST(LoaderLists, NeoforgeMergeAndItsFailures) {
  Services s;
  const std::string old_path = "/api/maven/versions/releases/net/neoforged/forge";
  const std::string new_path = "/api/maven/versions/releases/net/neoforged/neoforge";
  s.meta.on("GET", old_path, Reply{200, R"({"isSnapshot":false,"versions":["1.20.1-47.1.79","1.20.1-47.1.3"]})"});
  s.meta.on("GET", new_path, Reply{200, R"({"versions":["20.2.3-beta","21.1.77","20.2.3-beta"]})"});
  auto list = fetch_neoforge_version_list(s.hosts());
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(*list,
            (std::vector<std::string>{"20.2.3-beta", "21.1.77", "20.2.3-beta", "1.20.1-47.1.79", "1.20.1-47.1.3"}));

  // A body that isn't JSON gives Network, while JSON of the wrong shape gives JsonParse.
  struct Case {
    std::string old_body;
    LoaderError::Kind kind;
  } cases[] = {
      {"not json", LoaderError::Kind::Network},
      {R"({"other":1})", LoaderError::Kind::JsonParse},
      {R"([1,2])", LoaderError::Kind::JsonParse},
      {R"({"versions":[1]})", LoaderError::Kind::JsonParse},
  };
  for (const auto& c : cases) {
    // Clears the count so that it covers this round alone. The newer path still has its good
    // reply, so the failure can only come from the older one, which is asked first.
    s.meta.clear_requests();
    s.meta.on("GET", old_path, Reply{200, c.old_body});
    auto failed = fetch_neoforge_version_list(s.hosts());
    ASSERT_FALSE(failed) << c.old_body;
    EXPECT_EQ(failed.error().kind, c.kind) << c.old_body;
    EXPECT_EQ(s.meta.request_count(), 1u) << "no second request after the first failed";
  }
}

// Runs the version list commands as the application would, with the clock, the hosts and the game
// manifest under the test's control. The callbacks in `env` capture `this`, so the object has to
// stay where it was built. Setup runs in the constructor, before any command can be called.
struct ListPlugin {
  Services services;
  // Counted in seconds; a test moves it by hand to age the caches.
  std::atomic<std::uint64_t> now{1'000'000};
  testing::RecordingApp app;
  core::Plugin plugin;
  int manifest_fetches = 0;

  ListPlugin() {
    VersionListEnv env;
    env.hosts = [this] { return services.hosts(); };
    env.clock = [this] { return now.load(); };
    env.fetch_manifest = [this]() -> std::expected<core::OJson, core::OJson> {
      ++manifest_fetches;
      return core::OJson{{"latest", {{"release", "1.20.4"}}}};
    };
    plugin = core::Plugin{"install", version_list_commands(env), setup_version_lists, {}};
    plugin.setup(app);
  }
  core::CommandOutcome call(const std::string& command, core::Json args = core::Json::object()) {
    return testing::call_command(plugin, app, command, std::move(args));
  }
};

TEST(VersionListCache, FreshForEighteenHundredSeconds) {
  ListPlugin p;
  const std::string path = "/net/minecraftforge/forge/maven-metadata.json";
  // Status 500 with a readable body: the list is still accepted, so the body decides and not the
  // status.
  p.services.meta.on("GET", path, Reply{500, R"({"1.20.1":["47.1.3","47.10.0","47.2.0"],"1.7.10":[]})"});
  // Counts every request the fake received; this test calls no other command that uses it.
  auto forge_fetches = [&] { return p.services.meta.request_count(); };

  auto first = p.call("cmd_get_forge_version_list");
  ASSERT_TRUE(first) << first.error().dump();
  EXPECT_EQ(first->dump(), R"({"1.20.1":["47.10.0","47.2.0","47.1.3"],"1.7.10":[]})");
  EXPECT_EQ(forge_fetches(), 1u);

  // Exactly 1800 seconds old is still fresh, so the same answer returns without a request; one
  // second more expires it.
  p.now += 1800;
  EXPECT_EQ(p.call("cmd_get_forge_version_list"), first);
  EXPECT_EQ(forge_fetches(), 1u);

  p.now += 1;  // expired; the refresh fails and the old list is not answered
  p.services.meta.on("GET", path, Reply{200, "<html>"});
  auto failed = p.call("cmd_get_forge_version_list");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()["kind"], "Network");
  EXPECT_EQ(forge_fetches(), 2u);
  // A failure is not cached: the next call asks the service again, which makes three requests.
  ASSERT_FALSE(p.call("cmd_get_forge_version_list"));
  EXPECT_EQ(forge_fetches(), 3u);

  p.services.meta.on("GET", path, Reply{200, R"({"1.20.1":["47.1.3"]})"});
  ASSERT_TRUE(p.call("cmd_get_forge_version_list"));
  EXPECT_EQ(forge_fetches(), 4u);
  // The list was stored at 1,001,801 and the clock now reads 1,001,791, so its age can't be told
  // and it is fetched again.
  p.now -= 10;  // a clock set back counts as expired
  ASSERT_TRUE(p.call("cmd_get_forge_version_list"));
  EXPECT_EQ(forge_fetches(), 5u);
}

// The clock stands still through both rounds, so the game manifest is fetched once and answered
// from the cache the second time, while Fabric causes a request in each round.
TEST(VersionListCache, GameListCachedFabricNever) {
  ListPlugin p;
  p.services.meta.on("GET", "/v2/versions/loader/1.20.4", Reply{200, "[]"});
  for (int i = 0; i < 2; ++i) {
    auto manifest = p.call("cmd_get_minecraft_version_list");
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["latest"]["release"], "1.20.4");
    auto fabric = p.call("cmd_get_fabric_version_list", {{"mcversion", "1.20.4"}});
    ASSERT_TRUE(fabric) << fabric.error().dump();
    EXPECT_EQ(fabric->dump(), "[]");
  }
  EXPECT_EQ(p.manifest_fetches, 1);
  EXPECT_EQ(p.services.meta.request_count(), 2u);
  EXPECT_FALSE(p.call("cmd_get_quilt_version_list"));  // the game version is required
}

}  // namespace
}  // namespace tovel::loader
