// Every account command reached through the browser bridge of a real launcher
// process, against loopback fakes of the sign-in services.

#include <gtest/gtest.h>

#include <future>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/launcher_process.hpp"
#include "tovel/testing/signin_fakes.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel {
namespace {

using core::Json;
using testing::FakeMicrosoft;
using testing::FakeYggdrasil;
using testing::LauncherProcess;
using testing::TempDataRoot;

// Starts a real launcher for each test, with its own data folder and its own fakes. The commands
// go through the bridge as the page would send them, and the fakes can be scripted or asked what
// they saw.
class AccountsThroughBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto file = root.dir() / "endpoints.toml";
    // The file must exist before the launcher starts, as the process learns of the Microsoft fake
    // through it. The Yggdrasil fake is not in it: tests pass its address with each command as
    // `apiRoot`.
    ASSERT_TRUE(core::write_file_atomic(file, ms.endpoints_toml()));
    launcher.emplace(TOVEL_LAUNCHER_BIN, root, std::map<std::string, std::string>{{"TOVEL_ENDPOINTS", file.string()}});
    ygg.add_profile("11111111111111111111111111111111", "Alex", "skin");
    ygg.add_profile("22222222222222222222222222222222", "Blake");
    // Blake's id comes first here, yet the sign-in test expects Alex first, so the order of this
    // list does not decide the order of the answer.
    ygg.add_user("alex", "secret", {"22222222222222222222222222222222", "11111111111111111111111111111111"});
  }

  // Returns what a command put under "ok", which is null for commands without a result. A failed
  // call returns null as well, so a comparison with nullptr would still pass; the EXPECT here is
  // what fails the test. ASSERT is not possible in a function that returns a value.
  Json call(const std::string& command, const Json& args = Json::object()) {
    auto answer = launcher->invoke("plugin:account|" + command, args.dump());
    auto body = core::parse_json<Json>(answer.body);
    EXPECT_TRUE(body && body->contains("ok")) << command << ": " << answer.body;
    return body && body->contains("ok") ? (*body)["ok"] : Json();
  }
  // The counterpart of call() for commands that must fail. The result is an object with a "kind"
  // for errors of the command itself, and a plain string when the arguments or the command name
  // were not accepted.
  Json error_of(const std::string& command, const Json& args) {
    auto body = core::parse_json<Json>(launcher->invoke("plugin:account|" + command, args.dump()).body);
    EXPECT_TRUE(body && body->contains("err")) << command;
    return body && body->contains("err") ? (*body)["err"] : Json();
  }

  TempDataRoot root;
  FakeMicrosoft ms;
  FakeYggdrasil ygg;
  // Optional because it can start only once SetUp has written the endpoints file. Declared last,
  // it is destroyed first, so the process goes before the fakes and the folder it uses.
  std::optional<LauncherProcess> launcher;
};

// Runs the separate sign-in steps first, which store nothing, then the login task, which stores
// the account, then changes to that account, and last a login that is cancelled.
TEST_F(AccountsThroughBridge, MicrosoftCommands) {
  const std::string uuid = "4566e69f-c907-48ee-8d71-d7ba5aa00d20";
  EXPECT_EQ(call("cmd_microsoft_request_device_code")["user_code"], FakeMicrosoft::kUserCode);
  // Comparing the whole text makes an extra field fail too. The tokens hold characters with a
  // meaning in form encoding (+, & and =) and must come back unchanged.
  EXPECT_EQ(
      call("cmd_microsoft_poll_device_code", {{"deviceCode", FakeMicrosoft::kDeviceCode}}).dump(),
      R"({"access_token":"ms-access+token","expires_in":3600,"refresh_token":"ms-refresh&token=","status":"success"})");
  EXPECT_EQ(call("cmd_microsoft_redeem_access_token", {{"code", FakeMicrosoft::kAuthCode}})["refresh_token"],
            FakeMicrosoft::kRefreshToken);
  auto flowed = call("cmd_microsoft_access_token_auth_flow",
                     {{"accessToken", FakeMicrosoft::kAccessToken}, {"refreshToken", "r"}});
  EXPECT_EQ(flowed["profile"]["profile_name"], "Steve");
  // The flow above returned a complete profile but saved no account.
  EXPECT_TRUE(call("cmd_list_accounts")["microsoft"].empty());

  auto signed_in =
      call("cmd_spawn_microsoft_login_task", {{"code", FakeMicrosoft::kAuthCode}, {"channel", {{"__channel__", 3}}}});
  EXPECT_EQ(signed_in["profile"]["uuid"], uuid);
  EXPECT_EQ(call("cmd_microsoft_get_account", {{"uuid", uuid}}), signed_in);
  auto refreshed = call("cmd_microsoft_refresh_account", {{"uuid", uuid}, {"forceRefresh", true}});
  EXPECT_EQ(refreshed["refresh_token"], FakeMicrosoft::kRenewedRefreshToken);
  // A value that no service handed out, so the list below can hold it only if the update or the
  // add stored it.
  refreshed["minecraft_access_token"] = "changed";
  EXPECT_EQ(call("cmd_microsoft_update_account", {{"uuid", uuid}, {"account", refreshed}}), nullptr);
  // The account is already stored; adding it again must leave a single entry, as the next line
  // checks.
  EXPECT_EQ(call("cmd_microsoft_add_account", {{"account", refreshed}}), nullptr);
  EXPECT_EQ(call("cmd_list_accounts")["microsoft"], Json::array({refreshed}));
  EXPECT_EQ(call("cmd_microsoft_delete_account", {{"uuid", uuid}}), nullptr);
  EXPECT_TRUE(call("cmd_list_accounts")["microsoft"].empty());

  // A device-code sign-in waiting for the player, cancelled from a second call.
  ms.set_device_timing(600, 1);
  // Far more "pending" answers than the test uses up, so this login can end only by being
  // cancelled.
  std::vector<std::string> pending(1000, "authorization_pending");
  ms.script_polls(pending);
  // The command answers only when the login ends, so it needs a thread of its own while the test
  // goes on calling.
  auto running = std::async(std::launch::async, [&] {
    return launcher->invoke("plugin:account|cmd_spawn_microsoft_login_task",
                            R"({"code":null,"channel":{"__channel__":4}})");
  });
  EXPECT_TRUE(testing::wait_until([&] { return ms.identity.request_count() >= 3; }));
  // A second login is refused at once rather than queued, and the first one keeps running.
  EXPECT_EQ(error_of("cmd_spawn_microsoft_login_task", {{"channel", {{"__channel__", 5}}}}),
            (Json{{"kind", "LoginInProgress"}}));
  EXPECT_EQ(call("cmd_cancel_microsoft_login_task"), nullptr);
  // get() waits for the pending command, so it has to follow the cancel. The task number is part
  // of the compared text, and the login with a code ran earlier in this same process.
  EXPECT_EQ(running.get().body, R"({"err":{"kind":"Aborted","message":"task 2 was cancelled"}})");
  // Cancelling with no login running is not an error.
  EXPECT_EQ(call("cmd_cancel_microsoft_login_task"), nullptr);
  EXPECT_TRUE(call("cmd_list_accounts")["microsoft"].empty());
  EXPECT_EQ(launcher->output().find(FakeMicrosoft::kAccessToken), std::string::npos);

  // Arguments are checked before anything runs.
  auto missing = error_of("cmd_microsoft_refresh_account", {{"uuid", uuid}});
  // ASSERT, because reading a string from another JSON type in the next line would throw.
  ASSERT_TRUE(missing.is_string());
  EXPECT_NE(missing.get<std::string>().find("forceRefresh"), std::string::npos);
  // It is the missing channel that fails here: the refused login above left out `code` and still
  // got past the argument check.
  EXPECT_TRUE(error_of("cmd_spawn_microsoft_login_task", {{"code", nullptr}}).is_string());
}

TEST_F(AccountsThroughBridge, YggdrasilAndOfflineCommands) {
  auto root_url = ygg.api_root();
  EXPECT_EQ(call("cmd_yggdrasil_get_server_info", {{"apiRoot", root_url}})["meta"]["serverName"], "Fake Skins");
  auto auth =
      call("cmd_yggdrasil_authenticate_account", {{"apiRoot", root_url}, {"username", "alex"}, {"password", "secret"}});
  // Must stop the test on failure, since the next lines index into the array.
  ASSERT_EQ(auth["availableProfiles"].size(), 2u);
  EXPECT_EQ(auth["availableProfiles"][0]["name"], "Alex");
  // The user has two profiles, so the server picks none and the choice is left to the caller.
  EXPECT_EQ(auth["selectedProfile"], nullptr);

  Json profile = auth["availableProfiles"][0];
  // Signing in only returns tokens, so the account is put together here. `identifier` is the
  // test's own value and serves as `accountKey` in the commands below.
  Json account = {{"api_root", root_url},
                  {"username", "alex"},
                  {"access_token", auth["accessToken"]},
                  {"client_token", auth["clientToken"]},
                  {"identifier", "0d9f1b1c-7e5c-4f0c-9c3b-2b9d1e2f3a4b"},
                  {"profile", {{"id", profile["id"]}, {"name", "Alex"}, {"properties", nullptr}}},
                  {"textures", Json::object()},
                  {"added_at", 1712345678901}};
  EXPECT_EQ(call("cmd_yggdrasil_validate_account", {{"account", account}}), true);
  auto renewed = call("cmd_yggdrasil_refresh_account", {{"account", account}});
  EXPECT_NE(renewed["access_token"], account["access_token"]);
  // The skin comes back as embedded image data, not as a link to the server.
  EXPECT_TRUE(renewed["textures"]["SKIN"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
  // The refresh used up the old token, so the account that was valid three lines earlier no longer
  // is.
  EXPECT_EQ(call("cmd_yggdrasil_validate_account", {{"account", account}}), false);

  // Stored with the old token on purpose: the update that follows is then visible in the token
  // read back.
  EXPECT_EQ(call("cmd_yggdrasil_add_account", {{"account", account}}), nullptr);
  EXPECT_EQ(call("cmd_yggdrasil_update_account", {{"accountKey", account["identifier"]}, {"account", renewed}}),
            nullptr);
  EXPECT_EQ(call("cmd_yggdrasil_get_account", {{"accountKey", account["identifier"]}})["access_token"],
            renewed["access_token"]);
  EXPECT_EQ(call("cmd_yggdrasil_list_accounts").size(), 1u);
  EXPECT_EQ(
      call("cmd_yggdrasil_get_profile", {{"apiRoot", root_url}, {"uuid", "22222222222222222222222222222222"}})["name"],
      "Blake");
  // Ids are accepted with and without dashes, and the answer keeps the order asked for: Blake,
  // then Alex.
  auto profiles = call(
      "cmd_yggdrasil_get_profiles",
      {{"apiRoot", root_url}, {"uuids", {"22222222-2222-2222-2222-222222222222", "11111111111111111111111111111111"}}});
  EXPECT_EQ(profiles[0]["name"], "Blake");
  EXPECT_EQ(profiles[1]["name"], "Alex");
  // Invalidating a token the server never issued still succeeds.
  EXPECT_EQ(call("cmd_yggdrasil_invalidate_account",
                 {{"apiRoot", root_url}, {"accessToken", "none"}, {"clientToken", "none"}}),
            nullptr);
  EXPECT_EQ(call("cmd_yggdrasil_delete_account", {{"account", renewed}}), nullptr);
  // Deleting the account also ended its token on the server; the first token had already gone with
  // the refresh.
  EXPECT_TRUE(ygg.live_tokens().empty());
  EXPECT_TRUE(call("cmd_list_accounts")["yggdrasil"].empty());
  EXPECT_EQ(error_of("cmd_yggdrasil_invalidate_account",
                     {{"apiRoot", "mailto:x@y"}, {"accessToken", "a"}, {"clientToken", "c"}}),
            (Json{{"kind", "InvalidBaseUrl"}, {"message", "URL cannot be used as a base URL"}}));
  EXPECT_TRUE(
      error_of("cmd_yggdrasil_authenticate_account", {{"apiRoot", root_url}, {"username", "alex"}}).is_string());
  EXPECT_EQ(launcher->output().find("secret"), std::string::npos);

  const std::string offline = "8667ba71-b85a-4004-af54-457a9734eed7";
  EXPECT_EQ(call("cmd_offline_add_account", {{"name", "Steve"}, {"uuid", offline}}), nullptr);
  EXPECT_EQ(call("cmd_offline_update_account", {{"account", {{"name", "Steve"}, {"uuid", offline}, {"skin", "s"}}}}),
            nullptr);
  EXPECT_EQ(call("cmd_offline_get_account", {{"uuid", offline}})["skin"], "s");
  auto skin = root.dir() / "skin.png";
  EXPECT_EQ(call("cmd_save_skin", {{"base64SkinUrl", "data:image/png;base64,AAEC"}, {"path", skin.string()}}), nullptr);
  // "AAEC" decodes to the bytes 0, 1, 2. The length 3 is given because the first byte is zero, and
  // without it the expected string would be empty.
  EXPECT_EQ(core::read_file(skin).value_or(""), std::string("\0\1\2", 3));
  EXPECT_EQ(call("cmd_offline_delete_account", {{"uuid", offline}}), nullptr);
  EXPECT_TRUE(call("cmd_list_accounts")["offline"].empty());

  // Names differing only in case are not the plugin's.
  EXPECT_TRUE(error_of("cmd_List_Accounts", Json::object()).is_string());
}

}  // namespace
}  // namespace tovel
