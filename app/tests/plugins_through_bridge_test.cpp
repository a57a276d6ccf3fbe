// Accounts and configuration driven the way the interface drives them, through
// the browser bridge of a real launcher process.

#include <gtest/gtest.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/bridge_answers.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/release_key.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/testing/throwaway_ca.hpp"

namespace tovel {
namespace {

using testing::LauncherProcess;
using testing::TempDataRoot;

// Sends account, configuration and update commands to launcher processes and checks the answers
// against the files on disk or the requests a fake service recorded. Tests that need a restart or
// another environment start a further process on the same root. Where only the result matters the
// answer is unwrapped by ok_of; where the wording or the refusal matters the raw body is compared.
TEST(PluginsThroughBridge, OfflineAccountAndSkin) {
  TempDataRoot root;
  LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
  ok_of(launcher.invoke("plugin:account|cmd_offline_add_account",
                        R"({"name":"Steve","uuid":"ABF81FE99F0D4948A9097721A8198AC4"})"));
  // The uuid went in as capitals without dashes and must be listed in lower case with them.
  auto list = ok_of(launcher.invoke("plugin:account|cmd_list_accounts"));
  ASSERT_EQ(list["offline"].size(), 1u) << list.dump();
  EXPECT_EQ(list["offline"][0]["name"], "Steve");
  EXPECT_EQ(list["offline"][0]["uuid"], "abf81fe9-9f0d-4948-a909-7721a8198ac4");

  // The length is given because the bytes contain zeros; without it the string would end after the
  // eight signature bytes.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Sixteen bytes leave one over after groups of three, so the padded form ends in two equals
  // signs and the other form lacks them. Both must decode to the same picture.
  for (auto padding : {core::Base64Padding::Padded, core::Base64Padding::Unpadded}) {
    auto target = root.dir() / (padding == core::Base64Padding::Padded ? "padded.png" : "unpadded.png");
    core::Json args = {{"base64SkinUrl", "data:image/png;base64," + core::base64_encode(png, padding)},
                       {"path", target.string()}};
    auto answer = launcher.invoke("plugin:account|cmd_save_skin", args.dump());
    EXPECT_EQ(answer.body, R"({"ok":null})");
    EXPECT_EQ(core::read_file(target).value_or(""), png);
  }
}

TEST(PluginsThroughBridge, ConfigurationIsWrittenKeptAndRepaired) {
  TempDataRoot root;
  auto config_path = root.data_root() / "config.toml";
  // Kept outside the blocks because the last launcher, started on a damaged file, is compared with
  // these same values.
  core::Json defaults;
  {
    LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root);
    defaults = ok_of(launcher.invoke("plugin:config|cmd_load_config_file"));
    // In a fresh root the first load has nothing to read, so it must answer with the defaults and
    // also leave a file behind.
    EXPECT_EQ(defaults, ok_of(launcher.invoke("plugin:config|cmd_get_default_config")));
    EXPECT_TRUE(std::filesystem::exists(config_path));
    // The whole configuration is sent back, not just the two changes, and it is a copy so that the
    // defaults stay as they were.
    auto changed = defaults;
    changed["language"] = "ja_jp";
    changed["launch"]["max_memory"] = 4096;
    EXPECT_EQ(launcher.invoke("plugin:config|cmd_save_config", core::Json{{"config", changed}}.dump()).body,
              R"({"ok":null})");
  }
  {
    // The first process has ended with its block, so the changed values can only come from the
    // file.
    LauncherProcess restarted(TOVEL_LAUNCHER_BIN, root);
    auto loaded = ok_of(restarted.invoke("plugin:config|cmd_load_config_file"));
    EXPECT_EQ(loaded["language"], "ja_jp");
    EXPECT_EQ(loaded["launch"]["max_memory"], 4096);
  }
  ASSERT_TRUE(core::write_file_atomic(config_path, "this is = = not toml"));
  LauncherProcess broken(TOVEL_LAUNCHER_BIN, root);
  EXPECT_EQ(ok_of(broken.invoke("plugin:config|cmd_load_config_file")), defaults);
  // A file that cannot be parsed is set aside under a new name with its text unchanged, and
  // exactly once, so the player's settings can still be recovered by hand.
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(root.data_root())) {
    if (e.path().filename().string().starts_with("config.toml.broken-")) {
      ++kept;
      EXPECT_EQ(core::read_file(e.path()).value_or(""), "this is = = not toml");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(PluginsThroughBridge, SelfUpdateAsksOnlyTlsAddresses) {
  TempDataRoot root;
  // The second message shows the address with its placeholders still unfilled, exactly as the
  // launcher reports it.
  struct Case {
    const char* base;
    const char* error;
  } cases[] = {
      {"", R"({"kind":"UrlParse","message":"relative URL without a base"})"},
      {"http://127.0.0.1:1/", R"({"kind":"Updater","message":"The update endpoint http://127.0.0.1:1/v1/beta/)"
                              R"({{target}}/{{arch}}/{{current_version}} does not use TLS"})"},
  };
  // The address is handed over in the environment, so each case needs a process of its own.
  for (const auto& c : cases) {
    LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root, {{"TOVEL_UPDATE_BASE_URL", c.base}});
    EXPECT_EQ(launcher.invoke("plugin:update|cmd_check_update", R"({"channel":"beta"})").body,
              std::string(R"({"err":)") + c.error + "}");
    // Cancelling is accepted even though the check failed and no update is under way.
    EXPECT_EQ(launcher.invoke("plugin:update|cmd_cancel_update").body, R"({"ok":null})");
    // The component's own commands are not the interface's.
    EXPECT_EQ(launcher.invoke("plugin:updater|check").body.find("\"ok\""), std::string::npos);
  }
}

// The browser tests' update service speaks HTTPS with a throw-away authority: the bridge trusts it, and
// the release key beside it, only when TOVEL_BRIDGE_UPDATE_TEST names their folder.
TEST(PluginsThroughBridge, TrustsATestUpdateServiceOnlyWhenToldWhere) {
  TempDataRoot root;
  testing::TempDir folder;
  testing::ReleaseKey key;
  // The authority and the release key must lie in one folder, because a single variable names the
  // place for both.
  std::filesystem::copy_file(testing::throwaway_ca().ca_file(), folder.path() / "ca.pem");
  ASSERT_TRUE(core::write_file_atomic(folder.path() / "release-key.pub", key.public_file()));
  testing::FakeService service(testing::throwaway_ca());
  // Every path gets the same release. The address is read when a request comes in, through a
  // reference to the service, so the service must outlive the launchers that ask it.
  service.fallback([&](const testing::RecordedRequest&) {
    return testing::Reply{200, R"({"version":"9.9.9","url":")" + service.base_url() + R"(/p","signature":"s"})"};
  });

  // Same address but no folder named: the certificate is not trusted, so the connection fails
  // before any request is sent, and the service's count stays at zero.
  LauncherProcess plain(TOVEL_LAUNCHER_BIN, root, {{"TOVEL_UPDATE_BASE_URL", service.base_url()}});
  auto refused = plain.invoke("plugin:update|cmd_check_update", R"({"channel":"stable"})").body;
  EXPECT_NE(refused.find(R"({"err":{"kind":"Updater")"), std::string::npos) << refused;
  EXPECT_EQ(service.request_count(), 0u);

  // Only the added folder differs from the launcher above, so the successful answer is owed to it
  // alone.
  LauncherProcess told(
      TOVEL_LAUNCHER_BIN, root,
      {{"TOVEL_UPDATE_BASE_URL", service.base_url()}, {"TOVEL_BRIDGE_UPDATE_TEST", folder.path().string()}});
  EXPECT_EQ(ok_of(told.invoke("plugin:update|cmd_check_update", R"({"channel":"stable"})"))["version"], "9.9.9");
}

}  // namespace
}  // namespace tovel
