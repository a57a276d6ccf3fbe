// The account commands as the shell calls them, against the process's data
// location inside a temporary HOME.

#include <gtest/gtest.h>

#include "tovel/account/microsoft_signin.hpp"
#include "tovel/account/plugin.hpp"
#include "tovel/account/requests.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/fake_service.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::account {
namespace {

namespace fs = std::filesystem;

// The data location is computed once per process, so one temporary HOME
// serves every test of this program.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ProcessDataRoot);

// Each test gets a new fixture object, so the app and plugin are never shared, but the accounts
// directory belongs to the one temporary HOME of the process. Deleting it before each test is what
// stops accounts stored by one test from showing up in the next.
class AccountPlugin : public ::testing::Test {
 protected:
  // remove_all reports zero rather than an error when the path does not exist, so this also works
  // before anything has been stored.
  void SetUp() override {
    fs::remove_all(accounts());
    plugin.setup(app);
  }

  static const fs::path& accounts() { return folder::data_location().accounts; }

  // Runs one command through the plugin as the shell would. A true outcome holds the JSON answer,
  // a false one the JSON error. Arguments default to an empty object rather than null, for
  // commands that take none.
  core::CommandOutcome call(const std::string& command, core::Json args = core::Json::object()) {
    return testing::call_command(plugin, app, command, std::move(args));
  }

  // Declared before the plugin so that it is destroyed after it.
  testing::RecordingApp app;
  core::Plugin plugin = make_plugin();
};

// Written in the stored form, hyphenated and lower case, so it serves both as a lookup key and as
// expected output.
constexpr const char* kUuid = "8667ba71-b85a-4004-af54-457a9734eed7";

// The slot is found in the app's state only because SetUp ran the plugin's setup. ASSERT stops the
// test before a missing slot would be dereferenced.
TEST_F(AccountPlugin, SetupPlacesAnEmptyLoginSlot) {
  EXPECT_EQ(plugin.name, "account");
  auto slot = app.try_state<LoginTaskSlot>();
  ASSERT_TRUE(slot);
  EXPECT_FALSE(slot->busy());
}

// Takes one offline account through add, list, get, update and delete. The steps depend on each
// other: the update and delete address the account added at the start, and the last lookup must
// fail because of the delete.
TEST_F(AccountPlugin, OfflineAccountAddedThenListed) {
  auto listed = call("cmd_list_accounts");
  ASSERT_TRUE(listed);
  EXPECT_EQ(core::dump_compact(*listed), R"({"microsoft":[],"offline":[],"yggdrasil":[]})");

  // The UUID may come in any usual form; it is stored hyphenated in lower case.
  auto added = call("cmd_offline_add_account", {{"name", "Steve"}, {"uuid", "8667BA71B85A4004AF54457A9734EED7"}});
  ASSERT_TRUE(added) << added.error().dump();
  EXPECT_TRUE(added->is_null());

  listed = call("cmd_list_accounts");
  ASSERT_TRUE(listed);
  EXPECT_EQ(core::dump_compact(*listed), std::string(R"({"microsoft":[],"offline":[{"name":"Steve","uuid":")") + kUuid +
                                             R"(","skin":null}],"yggdrasil":[]})");

  auto got = call("cmd_offline_get_account", {{"uuid", kUuid}});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["name"], "Steve");

  // The offline update finds its target by the uuid inside the account, while the Microsoft and
  // Yggdrasil updates take a separate key argument.
  ASSERT_TRUE(call("cmd_offline_update_account",
                   {{"account", {{"name", "Steve"}, {"uuid", kUuid}, {"skin", "data:image/png;base64,AA"}}}}));
  EXPECT_EQ(call("cmd_offline_get_account", {{"uuid", kUuid}}).value()["skin"], "data:image/png;base64,AA");

  ASSERT_TRUE(call("cmd_offline_delete_account", {{"uuid", kUuid}}));
  // Looking up a deleted account is an error, not a null answer, and its message is just the UUID
  // that was asked for.
  auto gone = call("cmd_offline_get_account", {{"uuid", kUuid}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(core::dump_compact(gone.error()), std::string(R"({"kind":"AccountNotfound","message":")") + kUuid + "\"}");
}

// The browser sign-in's address is built by the page from these settings; an id must never come from anywhere
// but the settings.
TEST_F(AccountPlugin, BrowserSignInSettingsComeFromTheEndpoints) {
  struct Case {
    std::string name;
    std::string client_id;
    std::string login;
    std::string answer;
  };
  // The answer column holds the success JSON or the error record, whichever the row should
  // produce. An empty id is refused even though the host is set.
  const Case cases[] = {
      {"a configured id and host", "client-1", "http://127.0.0.1:9/login",
       R"({"client_id":"client-1","login_host":"http://127.0.0.1:9/login"})"},
      {"no id", "", "http://127.0.0.1:9/login",
       R"({"kind":"Network","message":"No Microsoft client id is set: set microsoft_client_id in the endpoints settings"})"},
  };
  for (const auto& c : cases) {
    // A local Endpoints value lets each row choose its settings without changing those of the
    // process.
    core::Endpoints e;
    e.microsoft_client_id = c.client_id;
    e.microsoft_login = c.login;
    auto got = browser_sign_in(e);
    EXPECT_EQ(got ? core::dump_compact(core::answer(*got).value()) : core::dump_compact(to_error_record(got.error())),
              c.answer)
        << c.name;
  }
  // The command reads the process's settings: a build without an id says so instead of opening a dead page.
  ASSERT_TRUE(core::endpoints().microsoft_client_id.empty());
  // Relies on the assertion above: with an id in the process's settings this call would succeed
  // and the test would prove nothing.
  auto answered = call("cmd_microsoft_get_browser_sign_in");
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error()["kind"], "Network");
}

TEST_F(AccountPlugin, BadArgumentsAreRefusedBeforeTheStoreIsTouched) {
  // Rows cover a missing uuid, a malformed one, a uuid missing inside the nested account, a
  // Microsoft account holding only its refresh token, and a skin without a path.
  for (const auto& [command, args] : std::vector<std::pair<std::string, core::Json>>{
           {"cmd_offline_add_account", {{"name", "x"}}},
           {"cmd_offline_add_account", {{"name", "x"}, {"uuid", "not-a-uuid"}}},
           {"cmd_offline_update_account", {{"account", {{"name", "x"}}}}},
           {"cmd_microsoft_add_account", {{"account", {{"refresh_token", "r"}}}}},
           {"cmd_save_skin", {{"base64SkinUrl", "AA"}}},
       }) {
    SCOPED_TRACE(command + " " + args.dump());
    auto r = call(command, args);
    ASSERT_FALSE(r);
    // Argument errors are plain strings, unlike the objects with kind and message that failing
    // commands return. The type is asserted first because get would throw on anything else.
    ASSERT_TRUE(r.error().is_string());
    EXPECT_NE(r.error().get<std::string>().find("invalid args"), std::string::npos);
  }
  // A UUID that does not read is named as the kind the reader expected.
  auto bad = call("cmd_offline_get_account", {{"uuid", "not-a-uuid"}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get<std::string>().find("expected a formatted UUID string"), std::string::npos)
      << bad.error().dump();
  // SetUp removed this directory, so its absence shows that none of the refused calls created it.
  EXPECT_FALSE(fs::exists(accounts()));
}

// A server that sends its headers and then one byte every half second keeps
// libcurl's stall limit from tripping; the request's deadline ends it.
TEST_F(AccountPlugin, AnAccountRequestToATricklingServerEndsByItsDeadline) {
  testing::FakeService trickling;
  // At one byte per 500 ms the 4000-byte body would take about 2000 seconds, so the request cannot
  // finish before its deadline.
  trickling.fallback([](const testing::RecordedRequest&) {
    return testing::Reply{200, std::string(4000, ' '), {}, "application/json", {}, 1, std::chrono::milliseconds(500)};
  });
  set_request_deadline(std::chrono::milliseconds(1500));
  auto start = std::chrono::steady_clock::now();
  auto r = call("cmd_yggdrasil_get_server_info", {{"apiRoot", trickling.base_url() + "/api"}});
  auto took = std::chrono::steady_clock::now() - start;
  // The deadline outlives this test, so it is restored before the first ASSERT. A failing ASSERT
  // returns at once and would leave later tests with 1.5 seconds.
  set_request_deadline(kDefaultRequestDeadline);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()["kind"], "Network") << r.error().dump();
  EXPECT_NE(r.error()["message"].get<std::string>().find("timed out"), std::string::npos) << r.error().dump();
  // Ten seconds leaves slack over the 1.5 second deadline on a slow machine, yet is far below the
  // full transfer time.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(AccountPlugin, MicrosoftAndYggdrasilStoreCommands) {
  core::Json ms = {
      {"refresh_token", "r"},
      {"minecraft_access_token", "m"},
      {"expires_at", 5},
      {"profile",
       {{"profile_name", "N"}, {"uuid", kUuid}, {"skins", core::Json::array()}, {"capes", core::Json::array()}}}};
  ASSERT_TRUE(call("cmd_microsoft_add_account", {{"account", ms}}));
  // Only the token changes, so reading "m2" back shows that the update replaced the stored
  // account.
  ms["minecraft_access_token"] = "m2";
  ASSERT_TRUE(call("cmd_microsoft_update_account", {{"uuid", kUuid}, {"account", ms}}));
  EXPECT_EQ(call("cmd_microsoft_get_account", {{"uuid", kUuid}}).value()["minecraft_access_token"], "m2");
  ASSERT_TRUE(call("cmd_microsoft_delete_account", {{"uuid", kUuid}}));
  EXPECT_FALSE(call("cmd_microsoft_get_account", {{"uuid", kUuid}}));

  core::Json ygg = {{"api_root", "https://auth.example/api/yggdrasil"},
                    {"username", "u"},
                    {"access_token", "a"},
                    {"client_token", "c"},
                    {"identifier", kUuid},
                    {"profile", {{"id", "0d9f1b1c7e5c4f0c9c3b2b9d1e2f3a4b"}, {"name", "Alex"}}},
                    {"textures", core::Json::object()},
                    {"added_at", 1712345678901}};
  ASSERT_TRUE(call("cmd_yggdrasil_add_account", {{"account", ygg}}));
  ygg["access_token"] = "renewed";
  ASSERT_TRUE(call("cmd_yggdrasil_update_account", {{"accountKey", kUuid}, {"account", ygg}}));
  auto got = call("cmd_yggdrasil_get_account", {{"accountKey", kUuid}});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["access_token"], "renewed");
  // The id was sent without hyphens and comes back hyphenated, so profile ids are normalized like
  // account UUIDs.
  EXPECT_EQ((*got)["profile"]["id"], "0d9f1b1c-7e5c-4f0c-9c3b-2b9d1e2f3a4b");
  auto list = call("cmd_yggdrasil_list_accounts");
  ASSERT_TRUE(list);
  // One entry after an add and an update means the update replaced the account under its key
  // instead of appending a second one.
  EXPECT_EQ(list->size(), 1u);

  // A broken store answers its error instead of an empty list.
  core::write_file_atomic(accounts() / "yggdrasil-accounts.json", "{").value();
  // The lone brace is incomplete JSON. The earlier list call succeeded, so this error also shows
  // that the file is read again for each listing.
  auto broken = call("cmd_yggdrasil_list_accounts");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error()["kind"], "JsonParse");
}

TEST_F(AccountPlugin, SaveSkinWritesTheDecodedImage) {
  // The eight bytes of the PNG signature. The explicit length fixes the size instead of relying on
  // a terminator.
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  auto dir = accounts().parent_path() / "skins";
  fs::create_directories(dir);
  // The image is accepted as a data URL with padding and as bare base64 without it.
  for (const std::string url : {"data:image/png;base64,iVBORw0KGgo=", "iVBORw0KGgo"}) {
    SCOPED_TRACE(url);
    auto path = dir / "skin.png";
    // Without this, the file from the first form could make the second one pass.
    fs::remove(path);
    auto r = call("cmd_save_skin", {{"base64SkinUrl", url}, {"path", path.string()}});
    ASSERT_TRUE(r) << r.error().dump();
    EXPECT_TRUE(r->is_null());
    EXPECT_EQ(core::read_file(path).value(), png);
  }
  // The '-' is outside the standard base64 alphabet, so decoding fails. The target directory
  // exists, which rules out a path error as the cause.
  auto bad = call("cmd_save_skin", {{"base64SkinUrl", "data:,iVBO-w0K"}, {"path", (dir / "x.png").string()}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error()["kind"], "Base64DecodeError");
}

}  // namespace
}  // namespace tovel::account
