// The install task's loader seam and the version lists of the install plugin.

#include <gtest/gtest.h>

#include <atomic>

#include "support.hpp"
#include "tovel/install/loader_steps.hpp"
#include "tovel/install/plugin.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/plugin_harness.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::install {
namespace {

// Each row is checked twice: against literal text, which fixes the spelling and key order, and
// against the loader's own record, so the two error types cannot drift apart.
TEST(LoaderSteps, LoaderErrorsKeepTheirKindAndValue) {
  using L = loader::LoaderError::Kind;
  struct Case {
    L kind;
    const char* record;
  } cases[] = {
      {L::ForgeInstallerFailed, R"({"kind":"ForgeInstallerFailed"})"},
      {L::NeoforgeInstallerFailed, R"({"kind":"NeoforgeInstallerFailed"})"},
      {L::InvalidForgeVersion, R"({"kind":"InvalidForgeVersion"})"},
      {L::ChecksumMissmatch, R"({"kind":"ChecksumMissmatch","message":"m"})"},
      {L::InvalidVersionJson, R"({"kind":"InvalidVersionJson","message":"m"})"},
      {L::Zip, R"({"kind":"Zip","message":"m"})"},
      {L::Aborted, R"({"kind":"Aborted","message":"m"})"},
  };
  for (const auto& c : cases) {
    // Kinds that carry no value get an empty string here, and their expected records have no
    // "message" key; the others carry "m" through the mapping.
    auto carried = loader::carries_value(c.kind) ? std::string("m") : std::string();
    auto mapped = from_loader_error(loader::LoaderError::of(c.kind, carried));
    EXPECT_EQ(to_error_record(mapped).dump(), c.record);
    EXPECT_EQ(to_error_record(mapped), loader::to_error_record(loader::LoaderError::of(c.kind, carried)));
  }
}

TEST(LoaderSteps, FabricThroughTheTaskSeam) {
  testing::TempDir dir;
  testing::FakeService meta;
  const std::string profile =
      R"({"id":"fabric-loader-0.15.11-1.20.4","inheritsFrom":"1.20.4","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient","libraries":[]})";
  // This is the only route the fake service knows. The profile lists no libraries, so the install
  // needs nothing beyond this reply.
  meta.on("GET", "/v2/versions/loader/1.20.4/0.15.11/profile/json", testing::Reply{200, profile});
  // All four hosts point at the same fake.
  loader::LoaderHosts hosts{meta.base_url(), meta.base_url(), meta.base_url(), meta.base_url()};
  auto installers = loader_installers(dir.path() / "temp", hosts);
  LoaderRequest request;
  request.type = instance::ModLoaderType::Fabric;
  request.game_version = "1.20.4";
  request.loader_version = "0.15.11";
  request.dirs = game_directories(dir.path());
  request.current = std::make_shared<CurrentEvent>();
  ASSERT_TRUE(installers(request));
  // The version JSON is filed under the id given inside the profile, not under the game version
  // "1.20.4".
  EXPECT_TRUE(std::filesystem::exists(version_json_path(request.dirs.versions, "fabric-loader-0.15.11-1.20.4")));

  request.type = instance::ModLoaderType::Quilt;  // the service does not know it
  // The request is reused with only the type changed, so the loader's failed fetch is what reaches
  // the caller as Network.
  auto failed = installers(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallError::Kind::Network);
}

TEST(InstallPluginLists, GameVersionsFromTheVendorThenFromTheCache) {
  auto vendor = test::vendor_1_20_4();
  // The factory lambda is copied into the plugin, so the count sits behind a shared pointer that
  // the test can still read.
  auto environments = std::make_shared<std::atomic<int>>(0);
  auto plugin = make_plugin([&vendor, environments] {
    ++*environments;
    InstallEnvironment env;
    env.hosts = test::hosts_of(*vendor);
    return env;
  });
  testing::RecordingApp app;
  plugin.setup(app);
  auto first = testing::call_command(plugin, app, "cmd_get_minecraft_version_list");
  ASSERT_TRUE(first) << first.error().dump();
  EXPECT_TRUE((*first)["versions"].is_array() && !(*first)["versions"].empty());
  auto second = testing::call_command(plugin, app, "cmd_get_minecraft_version_list");
  EXPECT_EQ(second, first);
  // A second run of the factory would make this 2.
  EXPECT_EQ(environments->load(), 1) << "the second call is answered from the cache";
  // These commands are only looked up, not called: the environment above sets no hosts but the
  // vendor's.
  for (const char* command : {"cmd_get_fabric_version_list", "cmd_get_quilt_version_list", "cmd_get_forge_version_list",
                              "cmd_get_neoforge_version_list"}) {
    EXPECT_NE(plugin.find(command), nullptr) << command;
  }
}

}  // namespace
}  // namespace tovel::install
