/*
 * Calls the plugin's commands by name with JSON arguments and compares the requests that reach the
 * fake services. The fixture gives the mirror a default reply with usable data, so the official
 * API stays idle unless a test replaces that reply. One test covers the mapping from command to
 * request, one the arguments that must be refused, and one the difference between translations and
 * browsing when the mirror is down.
 */
#include "tovel/curseforge/plugin.hpp"

#include <gtest/gtest.h>

#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::curseforge {
namespace {

using core::Json;
using testing::Reply;

// Member order matters: the plugin's initializer reads addresses and the key from the fakes, so
// they must be declared, and thus constructed, before it. GoogleTest builds a new fixture for each
// test, so logs and replies do not carry over.
struct Fixture : ::testing::Test {
  testing::FakeModRepositories f;
  testing::RecordingApp app;
  core::Plugin plugin = make_plugin(
      {f.mirror.base_url() + "/curseforge", f.mirror.base_url() + "/translate", f.official.base_url(), f.api_key});
  Fixture() {
    // The array must not be empty: with {"data":[]} the client would go on to the official API and
    // the zero counts would fail.
    f.mirror.fallback([](const auto&) { return Reply{200, R"({"data":[1]})"}; });
  }
  core::CommandOutcome call(const std::string& cmd, const char* args) {
    return testing::call_command(plugin, app, cmd, Json::parse(args));
  }
};

// The rows also pin down edge cases: a negative id passes through as "-1", empty params add no
// query, and repeated translation ids are neither merged nor sorted.
TEST_F(Fixture, EachCommandSendsItsRequestToTheMirror) {
  struct Case {
    const char* command;
    const char* args;
    const char* method;
    const char* path;
    const char* query;
    const char* body;
  };
  const Case cases[] = {
      {"cmd_search_mods", R"({"params":{"gameId":432,"searchFilter":"abc","index":0,"pageSize":20}})", "GET",
       "/curseforge/v1/mods/search", "gameId=432&index=0&pageSize=20&searchFilter=abc", ""},
      {"cmd_get_mod", R"({"modId":42})", "GET", "/curseforge/v1/mods/42", "", ""},
      {"cmd_get_mod", R"({"modId":-1})", "GET", "/curseforge/v1/mods/-1", "", ""},
      {"cmd_get_mods", R"({"body":{"modIds":[1,2]}})", "POST", "/curseforge/v1/mods", "", R"({"modIds":[1,2]})"},
      {"cmd_get_featured_mods", R"({"body":{"gameId":432}})", "POST", "/curseforge/v1/mods/featured", "",
       R"({"gameId":432})"},
      {"cmd_get_mod_description", R"({"modId":5,"params":{"markup":true}})", "GET", "/curseforge/v1/mods/5/description",
       "markup=true", ""},
      {"cmd_get_mod_description", R"({"modId":5,"params":{}})", "GET", "/curseforge/v1/mods/5/description", "", ""},
      {"cmd_get_mod_files", R"({"modId":5,"params":{"index":20}})", "GET", "/curseforge/v1/mods/5/files", "index=20",
       ""},
      {"cmd_get_mod_file", R"({"modId":5,"fileId":9})", "GET", "/curseforge/v1/mods/5/files/9", "", ""},
      {"cmd_get_files", R"({"body":{"fileIds":[9]}})", "POST", "/curseforge/v1/mods/files", "", R"({"fileIds":[9]})"},
      {"cmd_get_mod_file_changelog", R"({"modId":5,"fileId":9})", "GET", "/curseforge/v1/mods/5/files/9/changelog", "",
       ""},
      {"cmd_get_mod_file_download_url", R"({"modId":5,"fileId":9})", "GET",
       "/curseforge/v1/mods/5/files/9/download-url", "", ""},
      {"cmd_get_mod_translations", R"({"modIds":[3,1,3]})", "POST", "/translate/curseforge", "",
       R"({"modids":[3,1,3]})"},
  };
  for (const auto& c : cases) {
    f.mirror.clear_requests();
    auto out = call(c.command, c.args);
    ASSERT_TRUE(out) << c.command << " " << out.error().dump();
    // Comparing the dumped text shows that the mirror's JSON comes back whole, with no unwrapping
    // of "data".
    EXPECT_EQ(out->dump(), R"({"data":[1]})");
    auto log = f.mirror.requests();
    ASSERT_EQ(log.size(), 1u) << c.command;
    EXPECT_EQ(log[0].method, c.method) << c.command;
    EXPECT_EQ(log[0].path, c.path) << c.command;
    EXPECT_EQ(log[0].query, c.query) << c.command;
    EXPECT_EQ(log[0].body, c.body) << c.command;
    // The fixture does have a key set, so its absence here shows that it is withheld from the
    // mirror, not merely missing.
    EXPECT_FALSE(log[0].headers.contains("x-api-key"));
  }
  EXPECT_EQ(f.official.request_count(), 0u);
}

// An id must be a JSON integer that fits 64 signed bits. So 42.0 is refused although its value is
// whole, and 9223372036854775808 is refused because it is one above the maximum. Missing names and
// a single wrong element in a list are refused as well.
TEST_F(Fixture, BadArgumentsAreRefusedBeforeAnyRequest) {
  const std::pair<const char*, const char*> cases[] = {
      {"cmd_get_mod", R"({"modId":"42"})"},
      {"cmd_get_mod", R"({"modId":42.5})"},
      {"cmd_get_mod", R"({"modId":42.0})"},
      {"cmd_get_mod", R"({"modId":9223372036854775808})"},
      {"cmd_get_mod", R"({})"},
      {"cmd_search_mods", R"({})"},
      {"cmd_get_mod_file", R"({"modId":1})"},
      {"cmd_get_mod_translations", R"({"modIds":[1,"2"]})"},
  };
  for (const auto& [command, args] : cases) {
    auto out = call(command, args);
    ASSERT_FALSE(out) << command << args;
    // Argument errors are plain strings, whereas a failed exchange gives an object with a "kind",
    // so callers can tell the two apart.
    EXPECT_TRUE(out.error().is_string()) << out.error().dump();
  }
  EXPECT_EQ(f.mirror.request_count(), 0u);
  EXPECT_EQ(plugin.find("cmd_no_such_command"), nullptr);
}

TEST_F(Fixture, TranslationsNeverReachTheOfficialApi) {
  // Replaces the fixture's usable default. The HTML body fails to parse, which makes the exchange
  // a Network error whatever its status.
  f.mirror.fallback([](const auto&) { return Reply{503, "<html>down</html>", {}, "text/html"}; });
  auto out = call("cmd_get_mod_translations", R"({"modIds":[]})");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error()["kind"], "Network");
  // An empty id list is still sent, as an empty array; there is no shortcut that skips the
  // request.
  EXPECT_EQ(f.mirror.requests().at(0).body, R"({"modids":[]})");
  EXPECT_EQ(f.official.request_count(), 0u);

  // The same failure on a browsing command falls back to the official API with the key.
  f.official_on("GET", "/v1/mods/8", Reply{404, R"({"error":"nope"})"});
  auto mod = call("cmd_get_mod", R"({"modId":8})");
  ASSERT_TRUE(mod);
  // The official API's 404 counts as success because its body is JSON. The mirror still returns
  // HTML at this point, so this text can only have come from the fallback.
  EXPECT_EQ(mod->dump(), R"({"error":"nope"})");
}

}  // namespace
}  // namespace tovel::curseforge
