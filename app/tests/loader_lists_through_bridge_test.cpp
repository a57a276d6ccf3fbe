// The game and loader version lists the way the interface asks for them,
// through the browser bridge of a real launcher process, against fake loader
// services: the cached lists are fetched once, the Fabric list every time.

#include <gtest/gtest.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using core::Json;

// Asks for the three lists twice through one launcher, then counts the recorded requests by path:
// the answers show merging and order, the counts show what was kept between calls. One fake
// service plays all the loader sites and tells them apart by path. It has to be running before the
// endpoints file is written, because its address goes into that file.
TEST(LoaderListsThroughBridge, CachedListsFetchedOnce) {
  testing::FakeService services;
  services.on("GET", "/net/minecraftforge/forge/maven-metadata.json",
              testing::Reply{200, R"({"1.20.1":["47.1.3","47.10.0","47.2.0"]})"});
  services.on("GET", "/api/maven/versions/releases/net/neoforged/forge",
              testing::Reply{200, R"({"versions":["47.1.79"]})"});
  services.on("GET", "/api/maven/versions/releases/net/neoforged/neoforge",
              testing::Reply{200, R"({"versions":["21.1.77"]})"});
  services.on("GET", "/v2/versions/loader/1.20.4", testing::Reply{200, "[]"});
  testing::TempDataRoot root;
  auto endpoints = root.dir() / "endpoints.toml";
  auto base = services.base_url();
  ASSERT_TRUE(core::write_file_atomic(endpoints, "forge_maven = \"" + base + "\"\nneoforge_maven = \"" + base +
                                                     "\"\nfabric_meta = \"" + base + "\"\n"));
  testing::LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root, {{"TOVEL_ENDPOINTS", endpoints.string()}});
  auto call = [&](const std::string& command, const Json& args = Json::object()) {
    return Json::parse(launcher.invoke("plugin:install|" + command, args.dump()).body, nullptr, false);
  };

  for (int i = 0; i < 2; ++i) {
    // Newest first, with the parts compared as numbers: 10 is above 2, so 47.10.0 leads. Compared
    // as text, 47.2.0 would come first.
    EXPECT_EQ(call("cmd_get_forge_version_list")["ok"], Json::parse(R"({"1.20.1":["47.10.0","47.2.0","47.1.3"]})"));
    // Two services feed this one list. 21.1.77 comes before 47.1.79 although its number is lower,
    // so a plain numeric sort of the joined list would be wrong.
    EXPECT_EQ(call("cmd_get_neoforge_version_list")["ok"], Json::parse(R"(["21.1.77","47.1.79"])"));
    EXPECT_EQ(call("cmd_get_fabric_version_list", {{"mcversion", "1.20.4"}})["ok"], Json::array());
  }
  // Both rounds are counted together, so a kept list shows one request and a list fetched anew
  // shows two.
  std::map<std::string, int> fetches;
  for (const auto& r : services.requests()) ++fetches[r.path];
  EXPECT_EQ(fetches["/net/minecraftforge/forge/maven-metadata.json"], 1);
  EXPECT_EQ(fetches["/api/maven/versions/releases/net/neoforged/neoforge"], 1);
  EXPECT_EQ(fetches["/v2/versions/loader/1.20.4"], 2);
}

}  // namespace
}  // namespace tovel
