// The launcher binary run as the browser bridge, in a fresh data root.

#include <gtest/gtest.h>

#include <regex>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using testing::LauncherProcess;
using testing::TempDataRoot;

TEST(LauncherProcess, AnswersThroughTheBridgeAndCleansUpOnSigterm) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);

  auto location = launcher.invoke("plugin:folder|cmd_get_data_location");
  ASSERT_EQ(location.status, 200);
  auto j = core::parse_json<core::Json>(location.body);
  ASSERT_TRUE(j);
  const auto& ok = (*j)["ok"];
  auto data_root = root.data_root().string();
  EXPECT_EQ(ok["root"], data_root);
  EXPECT_EQ(ok["config"], data_root + "/config.toml");
  EXPECT_EQ(ok["cache"], root.home().string() + "/.cache/tovel-launcher");
  // The order of the keys is part of the answer.
  std::string text = location.body;
  std::size_t last = 0;
  for (const char* key : {"root", "accounts", "authlib_injector", "instances", "cache", "logs", "resources", "music",
                          "runtime", "temp", "config"}) {
    auto at = text.find(std::string("\"") + key + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }

  struct Case {
    const char* cmd;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"plugin:folder|cmd_get_instance_root", "{}",
       R"({"err":"invalid args `instanceId` for command `cmd_get_instance_root`: command cmd_get_instance_root missing required key instanceId"})"},
      {"plugin:clipboard-manager|read_text", "{}",
       R"({"err":"Command plugin:clipboard-manager|read_text not allowed by ACL"})"},
      {"plugin:modrinth|cmd_spawn_download_mod_task", "{}",
       R"({"err":"Command plugin:modrinth|cmd_spawn_download_mod_task not found"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher.invoke(c.cmd, c.args).body, c.answer) << c.cmd;
  auto instance = launcher.invoke("plugin:folder|cmd_get_instance_root", R"({"instanceId":"abc"})");
  EXPECT_EQ(instance.body, R"({"ok":")" + data_root + R"(/instances/abc"})");
  auto platform = core::parse_json<core::Json>(launcher.invoke("plugin:platform|cmd_get_platform_info").body);
  EXPECT_EQ((*platform)["ok"]["os_family"], "Linux");

  auto profiles = core::read_file(root.data_root() / "launcher_profiles.json");
  ASSERT_TRUE(profiles);
  EXPECT_EQ(profiles->size(), 137u);
  EXPECT_TRUE(std::filesystem::is_directory(root.data_root() / "music"));
  auto temps = root.launcher_temp_folders();
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(temps[0].filename().string().size(), 51u);
  EXPECT_EQ(std::filesystem::status(temps[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  auto status = launcher.terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(root.launcher_temp_folders().empty());

  auto log = core::read_file(root.data_root() / "logs" / "tovel-launcher.log");
  ASSERT_TRUE(log);
  std::regex first(
      R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[tovel_launcher\]\[INFO\] Tovel Launcher is starting up\n)"
      R"(\[[^\]]+\]\[[^\]]+\]\[tovel_launcher\]\[INFO\] Tovel Launcher is open source, You can view the source code on Github: \S+\n)"
      R"(\[[^\]]+\]\[[^\]]+\]\[tovel_launcher\]\[INFO\] Main window loaded\n)");
  EXPECT_TRUE(std::regex_search(*log, first)) << *log;
  EXPECT_EQ(testing::count_occurrences(*log, "Temporary files cleared"), 1) << *log;
  EXPECT_EQ(testing::count_occurrences(*log, "Could not clear temp foler"), 0);
}

TEST(LauncherProcess, TokenCanBeFixedByTheEnvironment) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root, {{"TOVEL_BRIDGE_TOKEN", "fixed-token-for-test"}});
  EXPECT_EQ(launcher.token(), "fixed-token-for-test");
  auto out = launcher.output();
  EXPECT_NE(out.find("token=fixed-token-for-test"), std::string::npos);
}

}  // namespace
}  // namespace tovel
