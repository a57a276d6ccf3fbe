/*
 * Runs the client against local fake services and checks both what it answers and what actually
 * went over the wire. The first tests drive a single exchange: query, path, body and error kinds.
 * The later ones go through the mirror-first choice, using request counts to prove which service
 * was asked and header checks to prove where the key went. Recorded requests accumulate in a fake,
 * so tests clear them or account for earlier ones before counting.
 */
#include "tovel/curseforge/client.hpp"

#include <gtest/gtest.h>

#include "tovel/testing/fake_repositories.hpp"
#include "tovel/testing/log_recorder.hpp"

namespace tovel::curseforge {
namespace {

using core::Json;
using testing::FakeModRepositories;
using testing::FakeService;
using testing::Reply;

// The initializer follows the field order of Settings: mirror, translations, official API, key.
// Reordering those fields would silently swap addresses here, since they are all strings.
Settings settings_for(const FakeModRepositories& f) {
  return {f.mirror.base_url() + "/curseforge", f.mirror.base_url() + "/translate", f.official.base_url(), f.api_key};
}

bool carries_key(const testing::RecordedRequest& r) { return r.headers.contains("x-api-key"); }

// In the first case classId is null and drops out, gameId sorts before searchFilter, and the space
// becomes "+". In the second, "Z" (0x5A) comes before "b" (0x62), which shows that the order is by
// byte and not by letter.
TEST(SendRequest, QueryIsBuiltFromObjectMembersInByteOrder) {
  struct Case {
    const char* params;  // JSON text, or null for none
    const char* query;
  };
  const Case cases[] = {
      {R"({"searchFilter":"a b","gameId":432,"classId":null})", "gameId=432&searchFilter=a+b"},
      {R"({"b":1,"Z":2})", "Z=2&b=1"},
      {R"({"x":[1,2]})", "x=%5B1%2C2%5D"},
      {R"({"gameVersions":"[\"1.20.1\"]"})", "gameVersions=%5B%221.20.1%22%5D"},
      {R"({"markup":true,"f":2.5,"o":{"k":"v"}})", "f=2.5&markup=true&o=%7B%22k%22%3A%22v%22%7D"},
      {R"({"t":"~*é&="})", "t=%7E*%C3%A9%26%3D"},
      {R"({})", ""},
      {R"({"only":null})", ""},
      {"null", ""},
      {R"([1,2])", ""},
      {R"("a=b")", ""},
      {nullptr, ""},
  };
  FakeService mirror;
  // Any request gets a parsable body, so a case can fail only on what was sent, not on the reply.
  mirror.fallback([](const auto&) { return Reply{200, "{}"}; });
  for (const auto& c : cases) {
    mirror.clear_requests();
    std::optional<Json> params;
    // A null pointer leaves the optional empty, while the text "null" fills it with a JSON null.
    // Both must end in no query, but they take different branches in the client.
    if (c.params) params = Json::parse(c.params);
    auto answer = send_curseforge_request({mirror.base_url(), "GET", {"v1", "mods", "search"}, params, std::nullopt});
    ASSERT_TRUE(answer) << answer.error().message;
    auto log = mirror.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].query, c.query) << (c.params ? c.params : "none");
    EXPECT_EQ(log[0].raw_path, "/v1/mods/search");
  }
}

// The path mixes segments that could change its structure: "a/b\c" must stay one segment, "100%"
// must have its percent sign escaped, and "." and ".." must vanish instead of moving up a level.
TEST(SendRequest, SegmentsNeverSplitOrClimbAndPostSendsSortedBody) {
  FakeService mirror;
  mirror.fallback([](const auto&) { return Reply{200, "[]"}; });
  auto answer = send_curseforge_request({mirror.base_url() + "/curseforge",
                                         "POST",
                                         {"v1", "a/b\\c", ".", "..", "100%", "-1"},
                                         Json::parse(R"({"fingerprints":[3,1],"b":"x","A":null})"),
                                         std::nullopt});
  ASSERT_TRUE(answer);
  auto r = mirror.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  // libcurl may spell escapes in lower case; they mean the same bytes.
  std::string path = r.raw_path;
  // The whole path is raised, not just the escapes, so the expected text below is in capitals too.
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& ch : path) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(path, "/CURSEFORGE/V1/A%2FB%5CC/100%25/-1");
  EXPECT_EQ(r.query, "");
  // A null member stays in a body, unlike in a query, and the members come out sorted although the
  // source text lists them otherwise. The array keeps its own order.
  EXPECT_EQ(r.body, R"({"A":null,"b":"x","fingerprints":[3,1]})");
  EXPECT_EQ(r.headers.find("content-type")->second, "application/json");
}

TEST(SendRequest, AnyStatusWithJsonIsAnAnswerAndOtherBodiesAreNetworkErrors) {
  FakeService s;
  s.on("GET", "/json404", Reply{404, R"({"error":"gone"})"});
  s.on("GET", "/html", Reply{500, "<html>oops</html>", {}, "text/html"});
  s.on("GET", "/empty", Reply{200, ""});
  auto ok = send_curseforge_request({s.base_url(), "GET", {"json404"}, std::nullopt, std::nullopt});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, Json::parse(R"({"error":"gone"})"));
  // One reply has status 500 and the other 200, yet both fail the same way: the decision rests on
  // whether the body parses, not on the status.
  for (const char* p : {"html", "empty"}) {
    auto bad = send_curseforge_request({s.base_url(), "GET", {p}, std::nullopt, std::nullopt});
    ASSERT_FALSE(bad) << p;
    EXPECT_EQ(bad.error().kind, CurseforgeError::Kind::Network);
  }
  auto unparsable = send_curseforge_request({"not a url", "GET", {"x"}, std::nullopt, std::nullopt});
  ASSERT_FALSE(unparsable);
  EXPECT_EQ(unparsable.error().kind, CurseforgeError::Kind::UrlParse);
  // The message is pasted in without escaping, so this comparison holds only while the parser's
  // text contains no quote, backslash or control character.
  EXPECT_EQ(core::dump_compact(to_error_record(unparsable.error())),
            R"({"kind":"UrlParse","message":")" + unparsable.error().message + "\"}");
}

// Zero and false count as usable data, while empty containers, empty text, null and a missing
// member do not. An array or a bare string at the top level fails even when it mentions "data".
TEST(RequestCurseforge, MirrorAnswerStandsOnlyWithUsableData) {
  FakeModRepositories f;
  struct Case {
    Reply mirror;
    bool stands;
  };
  const Case cases[] = {
      {Reply{200, R"({"data":[{"id":1}],"pagination":{"totalCount":1}})"}, true},
      {Reply{200, R"({"data":0})"}, true},
      {Reply{200, R"({"data":false})"}, true},
      {Reply{200, R"({"data":"x"})"}, true},
      {Reply{200, R"({"data":[]})"}, false},
      {Reply{200, R"({"data":{}})"}, false},
      {Reply{200, R"({"data":""})"}, false},
      {Reply{200, R"({"data":null})"}, false},
      {Reply{200, R"({"other":1})"}, false},
      {Reply{200, R"([{"data":1}])"}, false},
      {Reply{200, R"("data")"}, false},
      {Reply{502, "<html>bad gateway</html>", {}, "text/html"}, false},
  };
  for (const auto& c : cases) {
    // Both logs are emptied for each case, because the counts and the at(0) lookup below refer to
    // this case alone.
    f.mirror.clear_requests();
    f.official.clear_requests();
    f.mirror.on("GET", "/curseforge/v1/mods/7", c.mirror);
    f.official_on("GET", "/v1/mods/7", Reply{200, R"({"data":[]})"});
    auto answer = get_curseforge_mod(settings_for(f), 7);
    ASSERT_TRUE(answer) << c.mirror.body;
    if (c.stands) {
      EXPECT_EQ(*answer, Json::parse(c.mirror.body));
      EXPECT_EQ(f.official.request_count(), 0u) << c.mirror.body;
    } else {
      // The official answer is passed on even though its data is empty too.
      EXPECT_EQ(*answer, Json::parse(R"({"data":[]})")) << c.mirror.body;
      // The count is what proves the fallback for the mirror reply {"data":[]}, since both
      // services then give the same JSON and the answer alone could not tell them apart.
      ASSERT_EQ(f.official.request_count(), 1u);
      EXPECT_EQ(f.official.requests()[0].headers.find("x-api-key")->second, f.api_key);
    }
    EXPECT_FALSE(carries_key(f.mirror.requests().at(0)));
  }
}

// Goes through four setups in turn: no key, a malformed key, both services unreachable, and a
// mirror address that cannot be parsed. The first three share and modify one settings object, so
// their order matters.
TEST(RequestCurseforge, WithoutKeyOnlyTheMirrorIsAskedAndOfficialErrorsAreAnswered) {
  FakeModRepositories f;
  auto s = settings_for(f);
  s.api_key.clear();
  f.mirror.on("GET", "/curseforge/v1/mods/1", Reply{200, R"({"data":[]})"});
  testing::LogRecorder log("curseforge");
  // Asked twice because the warning is guarded by a once_flag that lives as long as the process.
  // The check below expects exactly one line, so no earlier keyless request may have used up the
  // warning in the same run.
  for (int i = 0; i < 2; ++i) {
    auto mirrored = request_curseforge(s, "GET", {"v1", "mods", "1"}, std::nullopt);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(*mirrored, Json::parse(R"({"data":[]})"));
  }
  EXPECT_EQ(f.official.request_count(), 0u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN No CurseForge API key is set: the official API is not asked, only the mod mirror"});

  // The mirror's data is still empty, so the client moves on to the official API and meets the
  // carriage return (0x0D, below 0x20) in the key. It gives up before sending, hence the unchanged
  // count.
  s.api_key = "key\r\nx-injected: 1";
  auto asked = f.official.request_count();
  auto injected = request_curseforge(s, "GET", {"v1", "mods", "1"}, std::nullopt);
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, CurseforgeError::Kind::Network);
  EXPECT_EQ(f.official.request_count(), asked);

  s.api_key = f.api_key;
  // The mirror's failure alone would only trigger the fallback, so both addresses must be
  // unreachable for an error to come out.
  s.mirror_base = "http://127.0.0.1:1/curseforge";
  s.official_base = "http://127.0.0.1:1";
  auto down = request_curseforge(s, "GET", {"v1", "mods", "1"}, std::nullopt);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, CurseforgeError::Kind::Network);

  // A mirror address that does not parse only leads to the official API.
  auto t = settings_for(f);
  t.mirror_base = "::";
  f.official_on("GET", "/v1/mods/1", Reply{200, R"({"data":{"id":1}})"});
  auto fallback = request_curseforge(t, "GET", {"v1", "mods", "1"}, std::nullopt);
  ASSERT_TRUE(fallback);
  EXPECT_EQ((*fallback)["data"]["id"], 1);
}

// Mod 3 redirects straight to another origin. Mod 4 first redirects within the official origin, to
// mod 3, and only then leaves it, so one request chain covers both the kept and the dropped key.
TEST(RequestCurseforge, KeyIsNotForwardedWhenTheOfficialApiRedirectsElsewhere) {
  FakeModRepositories f;
  FakeService elsewhere;
  elsewhere.on("GET", "/moved", Reply{200, R"({"data":{"id":3}})"});
  f.official_on("GET", "/v1/mods/3", Reply{302, "{}", {{"Location", elsewhere.base_url() + "/moved"}}});
  f.official_on("GET", "/v1/mods/4", Reply{307, "{}", {{"Location", "/v1/mods/3"}}});

  auto away = get_curseforge_mod(settings_for(f), 3);
  ASSERT_TRUE(away) << away.error().message;
  EXPECT_EQ((*away)["data"]["id"], 3);
  ASSERT_EQ(elsewhere.request_count(), 1u);
  EXPECT_FALSE(carries_key(elsewhere.requests()[0]));

  // Within the official origin the key goes along, so the redirected request is still allowed.
  elsewhere.clear_requests();
  auto same = get_curseforge_mod(settings_for(f), 4);
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["data"]["id"], 3);
  auto log = f.official.requests();
  // The first call left one entry, for mod 3; the second adds mod 4 and then mod 3 again. Index 2
  // is therefore the request made after the redirect within the same origin.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].path, "/v1/mods/3");
  EXPECT_TRUE(carries_key(log[2]));
}

}  // namespace
}  // namespace tovel::curseforge
