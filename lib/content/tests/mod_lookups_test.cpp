/*
 * Checks how digests of mod files become repository records, with fake HTTP servers standing in
 * for the mirror and the official sites. A test scripts replies by method and path, runs a lookup
 * with the fixture's settings and cache, then compares entries, id verdicts, cache, warnings and
 * requests sent. The Modrinth lookup posts digests, then asks for projects and team members; the
 * CurseForge lookup fingerprints the files, posts the results, then asks for the matched mods. In
 * the id map a digest with an id is known, one with nullopt was looked for and not found, and a
 * digest left out got no verdict.
 */
#include "tovel/content/mod_lookups.hpp"

#include <gtest/gtest.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/log_recorder.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::content {
namespace {

using core::Json;
using testing::Reply;

// Handed to the lookups as their clock, so that the timestamp stored in the cache can be compared
// exactly.
std::uint64_t fixed_now() { return 1700000000; }

// Whitespace is dropped before hashing: "a b\r\nc\t" gives the 1621425345 of "abc". The values are
// written out as literals because the CurseForge lookup test below computes its expected
// fingerprints with this same function and would follow a change in the algorithm without failing.
TEST(CurseforgeFingerprint, KnownValuesAndIgnoredWhitespace) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {"", 1540447798u},
      {" \t\r\n", 1540447798u},
      {"abc", 1621425345u},
      {"a b\r\nc\t", 1621425345u},
      {"hello world", 2824650221u},
      {"The quick brown fox jumps over the lazy dog", 3751777527u},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(curseforge_fingerprint(text), value) << '"' << text << '"';
}

// f has to come before mr and cf: members are initialised in order of declaration, and both
// settings take their base URLs from its servers. GoogleTest builds a new fixture for each test,
// so replies, log lines and cache entries last from one lookup to the next inside a test but not
// between tests.
struct Lookups : ::testing::Test {
  testing::FakeModRepositories f;
  testing::LogRecorder log{"content::mods::remote"};
  // The first two addresses are paths on the mirror server, the last is a server of its own.
  // Request counts taken from f.mirror therefore leave out calls to the official site.
  modrinth::Settings mr{f.mirror.base_url() + "/modrinth", f.mirror.base_url() + "/translate", f.modrinth.base_url()};
  curseforge::Settings cf{f.mirror.base_url() + "/curseforge", f.mirror.base_url() + "/translate",
                          f.official.base_url(), f.api_key};
  RemoteCache cache;
};

// The replies mix good data with items to pass over: d4 was not asked for, d2 names a project that
// the second reply lacks, d3 has no version, and the loader 3 and the username 5 are not strings.
TEST_F(Lookups, ModrinthEntriesCarryProjectVersionAndTeam) {
  f.mirror.on("POST", "/modrinth/v2/version_files", Reply{200, R"({
    "d1": {"id": "V1", "project_id": "P1", "version_number": "1.2", "loaders": ["fabric", 3], "game_versions": ["1.20.1"],
           "files": [{"url": "https://cdn.example/a.jar"}, {"url": "https://cdn.example/b.jar"}]},
    "d2": {"id": "V2", "project_id": "GONE"},
    "d4": {"id": "V4", "project_id": 17}})"});
  f.mirror.on("GET", "/modrinth/v2/projects", Reply{200, R"([
    {"id": "P1", "title": "Sodium", "description": "fast", "icon_url": "https://cdn.example/i.png", "team": "T1"}])"});
  f.modrinth.on("GET", "/v2/team/T1/members", Reply{200, R"([
    {"user": {"username": "alice"}}, {"role": "x"}, {"user": {"username": 5}}, {"user": {"username": "bob"}}])"});

  // d1 is asked for twice and still gives one entry and one cache record.
  auto r = lookup_modrinth_hashes(mr, {"d1", "d2", "d3", "d1"}, cache, fixed_now);
  // The download address is that of the first file, a.jar and not b.jar. The authors keep the
  // order of the team reply once the two members without a usable username are dropped.
  RemoteCacheEntry expected{
      ModPlatform::Modrinth,       "P1",  "V1",       "Sodium",  "fast", "https://cdn.example/i.png", {"alice", "bob"},
      "https://cdn.example/a.jar", "1.2", {"fabric"}, {"1.20.1"}};
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries["d1"], expected);
  // A version whose project is missing from the reply (d2) ends up like a digest with no version
  // at all (d3): both get nullopt, and neither is cached.
  EXPECT_EQ(r.ids, (std::map<std::string, std::optional<std::string>>{
                       {"d1", "P1"}, {"d2", std::nullopt}, {"d3", std::nullopt}}));
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache["d1"].ts, fixed_now());
  EXPECT_EQ(cache["d1"].entry, expected);
  EXPECT_TRUE(log.lines().empty());

  // Two requests reached the mirror, since the team members were asked for on the other server.
  // The digests are posted as given, with d1 repeated. The query decodes to ids=["P1","GONE"], so
  // the number 17 of d4 was not passed on as a project.
  auto sent = f.mirror.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Json::parse(sent[0].body), Json::parse(R"({"hashes":["d1","d2","d3","d1"],"algorithm":"sha512"})"));
  EXPECT_EQ(sent[1].query, "ids=%5B%22P1%22%2C%22GONE%22%5D");
}

// Each round replays one lookup of d1 with other replies, and checks what was found, whether a
// verdict was given and what was logged.
TEST_F(Lookups, ModrinthFailuresLeaveEntriesOutAndSayWhy) {
  // `verdict`: the lookup says whether the repository knows d1; without one, what was known of d1 stays.
  struct Case {
    Reply versions;
    Reply team;
    std::size_t entries;
    bool verdict;
    std::vector<std::string> logged;
  };
  const Reply good_versions{200, R"({"d1":{"id":"V1","project_id":"P1"}})"};
  const Reply good_team{200, R"([{"user":{"username":"alice"}}])"};
  // A 404 is an answer: d1 is reported as not found although the body is HTML, just as with a 200
  // and an empty object. A 429 gives no verdict and no warning. A 500, a 503 and a 200 whose body
  // is an array give no verdict and one warning. When just the team request fails, the entry stays
  // and lacks its authors.
  const Case cases[] = {
      {Reply{404, "<html>none</html>", {}, "text/html"}, good_team, 0, true, {}},
      {Reply{429, R"({"error":"ratelimited"})"}, good_team, 0, false, {}},
      {Reply{500, "<html>down</html>", {}, "text/html"},
       good_team,
       0,
       false,
       {"WARN Failed to look up mods on Modrinth: "}},
      {Reply{503, R"({"error":"unavailable"})"}, good_team, 0, false, {"WARN Failed to look up mods on Modrinth: "}},
      {Reply{200, "[]"}, good_team, 0, false, {"WARN Failed to look up mods on Modrinth: "}},
      {Reply{200, "{}"}, good_team, 0, true, {}},
      {good_versions,
       Reply{502, "bad gateway", {}, "text/plain"},
       1,
       true,
       {"WARN Failed to fetch Modrinth team members: "}},
  };
  f.mirror.on("GET", "/modrinth/v2/projects", Reply{200, R"([{"id":"P1","title":"X","team":"T1"}])"});
  for (const auto& c : cases) {
    // Lines left from the round before would upset the count below.
    log.clear();
    f.mirror.on("POST", "/modrinth/v2/version_files", c.versions);
    f.modrinth.on("GET", "/v2/team/T1/members", c.team);
    auto r = lookup_modrinth_hashes(mr, {"d1"}, cache, fixed_now);
    EXPECT_EQ(r.entries.size(), c.entries) << c.versions.body;
    // Indexing the map would insert a blank entry if d1 were missing, so it is done just where an
    // entry is expected. That one case is also the one whose team request fails, hence no authors.
    if (c.entries) {
      EXPECT_TRUE(r.entries["d1"].authors.empty());
    }
    // Presence of the key is what is tested: a key holding nullopt is still a verdict.
    EXPECT_EQ(r.ids.contains("d1"), c.verdict) << c.versions.body;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), c.logged.size()) << c.versions.body;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.logged[i])) << lines[i];
  }
  // An empty list asks nothing.
  f.mirror.clear_requests();
  EXPECT_TRUE(lookup_modrinth_hashes(mr, {}, cache, fixed_now).ids.empty());
  EXPECT_EQ(f.mirror.request_count(), 0u);
}

// Seven digests go in, and they differ in how far they get: two become entries, one is reported as
// not found, and four are left without a verdict.
TEST_F(Lookups, CurseforgeMatchesFilesByFingerprint) {
  testing::TempDataRoot root;
  auto write = [&](const char* name, std::string_view bytes) {
    auto p = root.dir() / name;
    EXPECT_TRUE(core::write_file_atomic(p, bytes));
    return p;
  };
  // b differs from a only in whitespace, so it takes a's fingerprint and is the digest recorded for it.
  std::map<std::string, std::filesystem::path> paths = {
      {"da", write("a.jar", "mod one")},  {"db", write("b.jar", "mod\tone\n")}, {"dc", write("c.jar", "mod two")},
      {"dm", root.dir() / "missing.jar"}, {"dd", write("d.jar", "mod three")},  {"de", write("e.jar", "mod four")},
  };
  // The expected values are hashed from the text with its whitespace already removed, so "mod one"
  // has to match "modone".
  const auto fa = curseforge_fingerprint("modone"), fc = curseforge_fingerprint("modtwo"),
             fd = curseforge_fingerprint("modthree");
  // Of the six matches, mod 10 is complete, mod 20 lacks a file id and mod 30 cannot be fetched.
  // The other three must leave no trace: 12345 was not posted, the next repeats fa without a
  // modId, and the last has no file object.
  Json answer = {{"data",
                  {{"exactMatches", Json::array({
                                        {{"file",
                                          {{"id", 501},
                                           {"modId", 10},
                                           {"fileFingerprint", fa},
                                           {"displayName", "One 1.0"},
                                           {"downloadUrl", "https://edge.example/one.jar"},
                                           {"gameVersions", {"1.20.1", "Fabric", "Client"}}}}},
                                        {{"file", {{"modId", 20}, {"fileFingerprint", fc}}}},
                                        {{"file", {{"id", 7}, {"modId", 30}, {"fileFingerprint", fd}}}},
                                        {{"file", {{"id", 8}, {"modId", 40}, {"fileFingerprint", 12345}}}},
                                        {{"file", {{"id", 9}, {"fileFingerprint", fa}}}},
                                        {{"id", 1}},
                                    })}}}};
  f.mirror.on("POST", "/curseforge/v1/fingerprints/432", Reply{200, answer.dump()});
  f.mirror.on("GET", "/curseforge/v1/mods/10",
              Reply{200, R"({"data":{"name":"One","summary":"first","logo":{"url":"https://media.example/1.png"},
                             "authors":[{"name":"ann"},{"id":3},{"name":"ben"}]}})"});
  f.mirror.on("GET", "/curseforge/v1/mods/20", Reply{200, R"({"data":{"name":"Two"}})"});
  // Mod 30 is known to neither base: the match is passed over with a warning.
  f.mirror.on("GET", "/curseforge/v1/mods/30", Reply{200, "<html></html>", {}, "text/html"});
  f.official_on("GET", "/v1/mods/30", Reply{200, "<html></html>", {}, "text/html"});

  auto r = lookup_curseforge_fingerprints(cf, {"da", "db", "dc", "dm", "dd", "de", "dx"}, paths, cache, fixed_now);

  // Numeric ids are stored as text, the author without a name is dropped, and "Fabric" stays among
  // the game versions instead of moving to the loaders.
  RemoteCacheEntry one{ModPlatform::CurseForge,
                       "10",
                       "501",
                       "One",
                       "first",
                       "https://media.example/1.png",
                       {"ann", "ben"},
                       "https://edge.example/one.jar",
                       "One 1.0",
                       {},
                       {"1.20.1", "Fabric", "Client"}};
  RemoteCacheEntry two{ModPlatform::CurseForge,
                       "20",
                       std::nullopt,
                       "Two",
                       std::nullopt,
                       std::nullopt,
                       {},
                       std::nullopt,
                       std::nullopt,
                       {},
                       {}};
  EXPECT_EQ(r.entries, (std::map<std::string, RemoteCacheEntry>{{"db", one}, {"dc", two}}));
  // Only e was sent and matched by nothing; d matched but its mod could not be fetched, a was never sent
  // (b took its fingerprint), m could not be read, x has no file: none of those is said to be unknown.
  EXPECT_EQ(r.ids,
            (std::map<std::string, std::optional<std::string>>{{"db", "10"}, {"dc", "20"}, {"de", std::nullopt}}));
  EXPECT_EQ(cache.size(), 2u);

  // Files are fingerprinted before the request is made, so the warning for the missing file comes
  // ahead of the one for mod 30.
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("WARN Failed to fingerprint " + paths["dm"].string() + ": ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("WARN Failed to fetch CurseForge mod 30: ")) << lines[1];

  // The order of the posted values is left open, so both lists are sorted before they are
  // compared. Six paths give four values: a and b share one, and the missing file has none.
  auto sent = f.mirror.requests().at(0);
  auto fingerprints = Json::parse(sent.body)["fingerprints"].get<std::vector<std::uint32_t>>();
  std::sort(fingerprints.begin(), fingerprints.end());
  std::vector<std::uint32_t> expected_fps = {fa, fc, fd, curseforge_fingerprint("modfour")};
  std::sort(expected_fps.begin(), expected_fps.end());
  EXPECT_EQ(fingerprints, expected_fps);
}

// When neither base answers, da gets no verdict, which keeps a failed request apart from a mod
// that was not found. The two failures share a single warning.
TEST_F(Lookups, CurseforgeLookupThatFailsOnBothBasesKeepsNothing) {
  testing::TempDataRoot root;
  auto p = root.dir() / "a.jar";
  ASSERT_TRUE(core::write_file_atomic(p, "x"));
  f.mirror.on("POST", "/curseforge/v1/fingerprints/432", Reply{500, "<html></html>", {}, "text/html"});
  f.official_on("POST", "/v1/fingerprints/432", Reply{500, "<html></html>", {}, "text/html"});
  auto r = lookup_curseforge_fingerprints(cf, {"da"}, {{"da", p}}, cache, fixed_now);
  EXPECT_TRUE(r.entries.empty());
  EXPECT_TRUE(r.ids.empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("WARN Failed to look up mods on CurseForge: "));

  // Nothing to fingerprint: no request at all.
  f.mirror.clear_requests();
  // dz has no path, so there is no fingerprint to post.
  lookup_curseforge_fingerprints(cf, {"dz"}, {}, cache, fixed_now);
  EXPECT_EQ(f.mirror.request_count(), 0u);
}

}  // namespace
}  // namespace tovel::content
