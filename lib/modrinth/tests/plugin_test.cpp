/*
 * Runs the Modrinth commands against two fake servers and checks the requests they send and the
 * outcomes they return. The mirror takes the search, project, version and translation routes, the
 * second server the team route. The fixture's fallback replies let a test look at requests without
 * setting up routes, and the request counts show that nothing reached the wrong server or was sent
 * for refused arguments.
 */
#include "tovel/modrinth/plugin.hpp"

#include <gtest/gtest.h>

#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/plugin_harness.hpp"

namespace tovel::modrinth {
namespace {

using core::Json;
using testing::Reply;

// The cast to unsigned char is needed because std::toupper has undefined behaviour for negative
// values other than EOF, which a plain char can hold.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Fixture : ::testing::Test {
  testing::FakeModRepositories f;
  testing::RecordingApp app;
  // Built from the servers' addresses, so f has to be declared before it. The three settings are,
  // in order, the bases for the project routes, the translations and the team route.
  core::Plugin plugin =
      make_plugin({f.mirror.base_url() + "/modrinth", f.mirror.base_url() + "/translate", f.modrinth.base_url()});
  // The two bodies differ, so the dumped outcome also shows which server replied.
  Fixture() {
    f.mirror.fallback([](const auto&) { return Reply{200, R"({"hits":[]})"}; });
    f.modrinth.fallback([](const auto&) { return Reply{200, R"([{"user":{"username":"a"}}])"}; });
  }
  core::CommandOutcome call(const std::string& cmd, const char* args) {
    return testing::call_command(plugin, app, cmd, Json::parse(args));
  }
};

TEST_F(Fixture, EachCommandSendsItsRequest) {
  struct Case {
    const char* command;
    const char* args;
    const char* method;
    const char* raw_path;  // compared without regard to the case of escapes
    const char* query;
    const char* body;
  };
  // The expected query has a fixed order, not that of the arguments: limit, offset, query in the
  // JSON goes out as query, offset, limit. Unknown keys (other) and null values (index) are
  // dropped, while an empty id list is still sent as an encoded []. The slash in a/b must become
  // %2F, or it would split the path segment.
  const Case cases[] = {
      {"cmd_search_projects", R"({"params":{}})", "GET", "/modrinth/v2/search", "", ""},
      {"cmd_search_projects", R"({"params":{"limit":20,"offset":40,"query":"create mod","other":[1]}})", "GET",
       "/modrinth/v2/search", "query=create+mod&offset=40&limit=20", ""},
      {"cmd_search_projects", R"({"params":{"facets":"[[\"project_type:mod\"]]","index":null}})", "GET",
       "/modrinth/v2/search", "facets=%5B%5B%22project_type%3Amod%22%5D%5D", ""},
      {"cmd_get_project", R"({"idOrSlug":"a/b"})", "GET", "/modrinth/v2/project/a%2Fb", "", ""},
      {"cmd_get_multiple_projects", R"({"ids":["AA","b\"c"]})", "GET", "/modrinth/v2/projects",
       "ids=%5B%22AA%22%2C%22b%5C%22c%22%5D", ""},
      {"cmd_get_multiple_projects", R"({"ids":[]})", "GET", "/modrinth/v2/projects", "ids=%5B%5D", ""},
      {"cmd_get_all_dependencies", R"({"id":"P1"})", "GET", "/modrinth/v2/project/P1/dependencies", "", ""},
      {"cmd_list_project_versions", R"({"idOrSlug":"sodium","params":{}})", "GET",
       "/modrinth/v2/project/sodium/version", "", ""},
      {"cmd_list_project_versions",
       R"({"idOrSlug":"x","params":{"include_changelog":"false","featured":"true","loaders":"[\"fabric\"]"}})", "GET",
       "/modrinth/v2/project/x/version", "loaders=%5B%22fabric%22%5D&featured=true&include_changelog=false", ""},
      {"cmd_get_project_translations", R"({"projectIds":[]})", "POST", "/translate/modrinth", "",
       R"({"project_ids":[]})"},
  };
  for (const auto& c : cases) {
    // Without this the size check below would also count the requests of earlier rows.
    f.mirror.clear_requests();
    auto out = call(c.command, c.args);
    ASSERT_TRUE(out) << c.command << " " << out.error().dump();
    EXPECT_EQ(out->dump(), R"({"hits":[]})");
    auto log = f.mirror.requests();
    // ASSERT leaves the test here, so log[0] is not read from an empty log.
    ASSERT_EQ(log.size(), 1u) << c.command;
    EXPECT_EQ(log[0].method, c.method) << c.args;
    // Escapes in the path may be %2f or %2F, so both sides are upper-cased; the query is compared
    // exactly.
    EXPECT_EQ(upper(log[0].raw_path), upper(c.raw_path)) << c.args;
    EXPECT_EQ(log[0].query, c.query) << c.args;
    EXPECT_EQ(log[0].body, c.body) << c.args;
  }
  EXPECT_EQ(f.modrinth.request_count(), 0u);
}

TEST_F(Fixture, TeamMembersComeFromTheApiWithoutAKey) {
  auto out = call("cmd_get_team_members", R"({"teamId":"T1"})");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->dump(), R"([{"user":{"username":"a"}}])");
  auto log = f.modrinth.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].path, "/v2/team/T1/members");
  EXPECT_FALSE(log[0].headers.contains("x-api-key"));
  EXPECT_FALSE(log[0].headers.contains("authorization"));
  EXPECT_EQ(f.mirror.request_count(), 0u);
}

TEST_F(Fixture, BadArgumentsAreRefusedBeforeAnyRequest) {
  // Covers wrong types, a negative or fractional number, and null or missing params. The boolean
  // featured is refused although the text "true" passes in the request table above: that parameter
  // is a text.
  const std::pair<const char*, const char*> cases[] = {
      {"cmd_search_projects", R"({"params":{"offset":-1}})"},
      {"cmd_search_projects", R"({"params":{"limit":2.5}})"},
      {"cmd_search_projects", R"({"params":{"query":1}})"},
      {"cmd_search_projects", R"({"params":null})"},
      {"cmd_search_projects", R"({})"},
      {"cmd_list_project_versions", R"({"idOrSlug":"x","params":{"featured":true}})"},
      {"cmd_get_multiple_projects", R"({"ids":"a"})"},
      {"cmd_get_project", R"({"idOrSlug":5})"},
  };
  for (const auto& [command, args] : cases) {
    auto out = call(command, args);
    ASSERT_FALSE(out) << command << args;
    // Argument errors are plain strings, whereas failed requests reject with an object that has a
    // kind.
    EXPECT_TRUE(out.error().is_string()) << out.error().dump();
  }
  auto null_params = call("cmd_search_projects", R"({"params":null})");
  EXPECT_NE(null_params.error().get<std::string>().find("struct SearchParameters"), std::string::npos)
      << null_params.error().dump();
  EXPECT_EQ(f.mirror.request_count(), 0u);
  EXPECT_EQ(plugin.find("cmd_spawn_download_mod_task"), nullptr);
}

TEST_F(Fixture, StatusesAreAnswersButBodiesThatAreNotJsonAreNetworkErrors) {
  f.mirror.on("GET", "/modrinth/v2/project/gone", Reply{404, R"({"error":"not_found"})"});
  f.mirror.on("GET", "/modrinth/v2/project/html", Reply{500, "<html></html>", {}, "text/html"});
  // The JSON body decides, not the status: this 404 resolves with its body unchanged, while the
  // HTML page below cannot be parsed and rejects as Network.
  auto gone = call("cmd_get_project", R"({"idOrSlug":"gone"})");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->dump(), R"({"error":"not_found"})");
  auto html = call("cmd_get_project", R"({"idOrSlug":"html"})");
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error()["kind"], "Network");

  // A malformed base address does not stop the plugin from being built; it shows only when a
  // command forms its request.
  auto broken = make_plugin({"::", "::", "::"});
  auto url = testing::call_command(broken, app, "cmd_get_project", Json::parse(R"({"idOrSlug":"a"})"));
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error()["kind"], "UrlParse");
  // The record of this kind holds the kind alone, with no message key.
  EXPECT_EQ(core::dump_compact(to_error_record({ModrinthError::Kind::ChunkLengthMismatch, ""})),
            R"({"kind":"ChunkLengthMismatch"})");
}

}  // namespace
}  // namespace tovel::modrinth
