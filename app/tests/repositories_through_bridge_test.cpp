// The CurseForge and Modrinth commands through the browser bridge of a real
// launcher process, against the loopback repositories.

#include <gtest/gtest.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/launcher_process.hpp"

namespace tovel {
namespace {

using testing::Reply;

// Sends a table of commands and a few special calls through one launcher, then works out from the
// request counts of three fakes where each call went. The fakes answer with different bodies, so
// an answer also tells which service gave it. The counts at the end are exact totals, which means
// that a call added anywhere in the test changes them. The API key is then looked for in every
// place it could have reached: request headers, output and log.
TEST(RepositoriesThroughBridge, EveryCommandReachesItsServiceAndTheKeyOnlyTheOfficialApi) {
  testing::TempDataRoot root;
  testing::FakeModRepositories f;
  f.mirror.fallback([](const auto& r) {
    // The mirror knows nothing of mod 9, so that one request goes on to the official API.
    if (r.path == "/curseforge/v1/mods/9") return Reply{200, R"({"data":null})"};
    return Reply{200, R"({"data":["mirror"]})"};
  });
  // The only route the official fake is given, so any other call that strayed there would not get
  // the expected answer.
  f.official_on("GET", "/v1/mods/9", Reply{200, R"({"data":{"id":9}})"});
  f.modrinth.fallback([](const auto&) { return Reply{200, R"([{"user":{"username":"dev"}}])"}; });
  auto endpoints = root.dir() / "endpoints.toml";
  ASSERT_TRUE(core::write_file_atomic(endpoints, f.endpoints_toml()));
  testing::LauncherProcess launcher(TOVEL_LAUNCHER_BIN, root,
                                    {{"TOVEL_ENDPOINTS", endpoints.string()}, {"TOVEL_CURSEFORGE_API_KEY", f.api_key}});

  // Both plugins are in the table, and the mirror is expected to answer them all, which is why one
  // body serves for every entry.
  const std::pair<const char*, const char*> calls[] = {
      {"plugin:curseforge|cmd_search_mods", R"({"params":{"gameId":432,"searchFilter":"a b"}})"},
      {"plugin:curseforge|cmd_get_mod", R"({"modId":42})"},
      {"plugin:curseforge|cmd_get_mods", R"({"body":{"modIds":[1]}})"},
      {"plugin:curseforge|cmd_get_featured_mods", R"({"body":{"gameId":432}})"},
      {"plugin:curseforge|cmd_get_mod_description", R"({"modId":1,"params":{"markup":true}})"},
      {"plugin:curseforge|cmd_get_mod_files", R"({"modId":1,"params":{}})"},
      {"plugin:curseforge|cmd_get_mod_file", R"({"modId":1,"fileId":2})"},
      {"plugin:curseforge|cmd_get_files", R"({"body":{"fileIds":[2]}})"},
      {"plugin:curseforge|cmd_get_mod_file_changelog", R"({"modId":1,"fileId":2})"},
      {"plugin:curseforge|cmd_get_mod_file_download_url", R"({"modId":1,"fileId":2})"},
      {"plugin:curseforge|cmd_get_mod_translations", R"({"modIds":[1]})"},
      {"plugin:modrinth|cmd_search_projects", R"({"params":{"query":"x"}})"},
      {"plugin:modrinth|cmd_get_project", R"({"idOrSlug":"p"})"},
      {"plugin:modrinth|cmd_get_multiple_projects", R"({"ids":["p"]})"},
      {"plugin:modrinth|cmd_get_all_dependencies", R"({"id":"p"})"},
      {"plugin:modrinth|cmd_list_project_versions", R"({"idOrSlug":"p","params":{}})"},
      {"plugin:modrinth|cmd_get_project_translations", R"({"projectIds":["p"]})"},
  };
  for (const auto& [cmd, args] : calls) {
    EXPECT_EQ(launcher.invoke(cmd, args).body, R"({"ok":{"data":["mirror"]}})") << cmd;
  }
  // Team members are not asked of the mirror: the answer is the one the Modrinth fake gives, and
  // that fake's count of one below belongs to this call.
  EXPECT_EQ(launcher.invoke("plugin:modrinth|cmd_get_team_members", R"({"teamId":"t"})").body,
            R"({"ok":[{"user":{"username":"dev"}}]})");
  // The mirror is asked first here too and answers with null data, which sends the launcher on to
  // the official API. This one call therefore adds a request to both counts.
  EXPECT_EQ(launcher.invoke("plugin:curseforge|cmd_get_mod", R"({"modId":9})").body, R"({"ok":{"data":{"id":9}}})");
  // Refused by the argument reader, and declined by the plugin: neither reaches a service.
  auto before = f.mirror.request_count();
  // The id is a string where the command wants a number, so 42 in quotes is refused and not
  // converted.
  EXPECT_NE(launcher.invoke("plugin:curseforge|cmd_get_mod", R"({"modId":"42"})").body.find("\"err\""),
            std::string::npos);
  EXPECT_NE(launcher.invoke("plugin:modrinth|cmd_spawn_download_mod_task", "{}").body.find("\"err\""),
            std::string::npos);
  EXPECT_EQ(f.mirror.request_count(), before);

  // The table's 17 calls plus the one for mod 9 make 18. The team members call adds nothing, and a
  // repeated request to the mirror would break the sum.
  EXPECT_EQ(f.mirror.request_count(), std::size(calls) + 1);
  for (const auto& r : f.mirror.requests()) EXPECT_FALSE(r.headers.contains("x-api-key")) << r.path;
  // An assertion and not an expectation, because the next line reads the first request and needs
  // it to exist.
  ASSERT_EQ(f.official.request_count(), 1u);
  EXPECT_EQ(f.official.requests()[0].headers.find("x-api-key")->second, f.api_key);
  EXPECT_EQ(f.modrinth.request_count(), 1u);

  // The launcher is ended first so that whatever it writes while shutting down is searched for the
  // key as well.
  launcher.terminate();
  EXPECT_EQ(launcher.output().find(f.api_key), std::string::npos);
  auto log = core::read_file(root.data_root() / "logs" / "tovel-launcher.log").value_or("");
  EXPECT_EQ(log.find(f.api_key), std::string::npos);
}

}  // namespace
}  // namespace tovel
