// The Yggdrasil client against a loopback server with users, profiles and textures.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tovel/account/yggdrasil_client.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/signin_fakes.hpp"
#include "tovel/testing/temp_root.hpp"

namespace tovel::account {
namespace {

using Kind = AccountErrorKind;
using core::Json;
using testing::FakeYggdrasil;
using testing::Reply;

// Nothing listens on port 1 of the loopback address.
constexpr const char* kUnreachable = "http://127.0.0.1:1/api";

constexpr const char* kAlex = "11111111111111111111111111111111";
constexpr const char* kBlake = "22222222222222222222222222222222";
// Differs from kAlex only in the case of one letter. This profile gets no textures in the fixture,
// so it stands for an account without properties.
constexpr const char* kalex = "33333333333333333333333333333333";

// The text must be a valid UUID, as the parse result is dereferenced without a check.
core::Uuid id(const char* text) { return *core::Uuid::parse(text); }

// Builds the form an embedded image takes. It is unpadded, whereas the textures property that
// carries it is itself padded Base64, so the two must not be mixed up.
std::string data_url(std::string_view bytes) {
  return "data:image/png;base64," + core::base64_encode(bytes, core::Base64Padding::Unpadded);
}

// The decoded textures document of a profile's "textures" property.
Json textures_document(const GameProfile& p) {
  // The profile must have properties, otherwise value() throws. If none of them is named
  // "textures", the result is a JSON null.
  for (const auto& prop : p.properties.value()) {
    if (prop.name == "textures") return Json::parse(*core::base64_decode(prop.value, core::Base64Padding::Padded));
  }
  return nullptr;
}

// The identifier is random, so two accounts made here do not share a key in the store. The profile
// name is always "Alex", although the fixture's server calls these profiles "b", "A" and "a".
YggdrasilAccount account_on(const FakeYggdrasil& server, std::string access_token, const char* profile) {
  YggdrasilAccount a;
  a.api_root = server.api_root();
  a.username = "alex@example.org";
  a.access_token = std::move(access_token);
  a.client_token = "client-1";
  a.identifier = core::Uuid::random_v4();
  a.profile = GameProfile{id(profile), "Alex", std::nullopt};
  a.added_at = 1712345678901;
  return a;
}

TEST(YggdrasilEndpoint, SegmentsFollowTheApiRootAsGiven) {
  struct Case {
    std::string root;
    std::string url;
  };
  // A root without a path already has the path "/", so it gives the same result with or without
  // the slash. After a real path, a trailing slash stays as an empty segment and gives "//".
  // Segments go in before the query and fragment, not at the end of the text.
  for (const auto& c : std::vector<Case>{
           {"https://h.example/api", "https://h.example/api/authserver/invalidate"},
           {"https://h.example/api/", "https://h.example/api//authserver/invalidate"},
           {"https://h.example", "https://h.example/authserver/invalidate"},
           {"https://h.example/", "https://h.example/authserver/invalidate"},
           {"https://h.example/api?x=1#f", "https://h.example/api/authserver/invalidate?x=1#f"},
       }) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(yggdrasil_endpoint(c.root, {"authserver", "invalidate"}).value(), c.url);
  }
  // A bare word has no scheme and does not parse as a URL at all. A mailto address does parse, but
  // has no path that segments could be added to, hence the different error.
  EXPECT_EQ(yggdrasil_endpoint("word", {"authserver"}).error().kind, Kind::UrlParse);
  EXPECT_EQ(yggdrasil_endpoint("mailto:a@b.example", {"authserver"}).error().kind, Kind::InvalidBaseUrl);
  // Nothing is sent for a root that does not build.
  EXPECT_EQ(invalidate_token("mailto:a@b.example", "a", "c").error().kind, Kind::InvalidBaseUrl);
  EXPECT_EQ(fetch_yggdrasil_profiles("word", std::vector{id(kAlex)}).error().kind, Kind::UrlParse);
}

class Yggdrasil : public ::testing::Test {
 protected:
  // The user's profiles are listed as b, A, a, so an answer in server order cannot pass for a
  // sorted one. The password holds characters that form encoding would change, which shows that it
  // travels as plain JSON.
  void SetUp() override {
    server.add_profile(kAlex, "b", "skin of b", "cape of b");
    server.add_profile(kBlake, "A", "skin of A");
    server.add_profile(kalex, "a");
    server.add_user("alex@example.org", "p&ss=w+rd", {kAlex, kBlake, kalex}, kBlake);
  }
  FakeYggdrasil server;
};

TEST_F(Yggdrasil, AuthenticateAnswersCompleteProfilesSortedByName) {
  auto r = authenticate_yggdrasil_account(server.api_root(), "alex@example.org", "p&ss=w+rd");
  ASSERT_TRUE(r) << r.error().text();

  // The first request is the sign-in itself. The profile and image requests come after it.
  auto sent = server.server.requests().front();
  EXPECT_EQ(sent.path, "/api/yggdrasil/authserver/authenticate");
  EXPECT_EQ(sent.headers.find("content-type")->second, "application/json");
  EXPECT_EQ(sent.body,
            R"({"username":"alex@example.org","password":"p&ss=w+rd","agent":{"name":"Minecraft","version":1}})");

  EXPECT_EQ(r->access_token, "ygg-token-1");
  std::vector<std::string> names;
  for (const auto& p : r->available_profiles) names.push_back(p.name);
  // The server lists the profiles as b, A, a. The later checks rely on this sorted order: index 2
  // is "b" with a skin and a cape, index 1 is "a" without textures.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));

  // Textures embedded, the document's other members kept, its keys in order.
  Json doc = textures_document(r->available_profiles[2]);
  EXPECT_EQ(doc["textures"]["SKIN"]["url"], data_url("skin of b"));
  EXPECT_EQ(doc["textures"]["SKIN"]["metadata"]["model"], "slim");
  EXPECT_EQ(doc["textures"]["CAPE"]["url"], data_url("cape of b"));
  EXPECT_EQ(doc["profileName"], "b");
  EXPECT_EQ(doc.dump().substr(0, 13), R"({"profileId":)");
  // The signature is passed through even though the value beside it was encoded anew with the
  // images inside.
  EXPECT_EQ(r->available_profiles[2].properties->front().signature, "c2lnbmVk");
  EXPECT_FALSE(r->available_profiles[1].properties);

  ASSERT_TRUE(r->selected_profile);
  EXPECT_EQ(r->selected_profile->name, "A");
  EXPECT_EQ(textures_document(*r->selected_profile)["textures"]["SKIN"]["url"], data_url("skin of A"));

  // The ordered JSON type keeps keys as they were written, so the first key can be checked. The
  // password must not appear in what is handed on.
  core::OJson written = *r;
  EXPECT_EQ(written.begin().key(), "accessToken");
  EXPECT_EQ(written.dump().find("p&ss"), std::string::npos);
}

TEST_F(Yggdrasil, AuthenticateWithoutProfilesAndWithRefusals) {
  server.add_user("empty", "pw", {});
  auto r = authenticate_yggdrasil_account(server.api_root() + "/", "empty", "pw");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->available_profiles.empty());
  EXPECT_FALSE(r->selected_profile);
  // A missing selection is written as an explicit null instead of being left out.
  EXPECT_EQ(core::OJson(*r)["selectedProfile"], nullptr);
  // The trailing slash of the root stays: an empty segment before authserver.
  EXPECT_EQ(server.server.requests().back().path, "/api/yggdrasil//authserver/authenticate");

  // The server's error object is no AuthResponse.
  auto wrong = authenticate_yggdrasil_account(server.api_root(), "alex@example.org", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, Kind::Network);
  EXPECT_NE(wrong.error().text().find("missing field `accessToken`"), std::string::npos);

  // A listed profile the session server does not know (an empty 204 answer) fails the whole call.
  server.add_user("ghost", "pw", {"44444444444444444444444444444444"});
  EXPECT_EQ(authenticate_yggdrasil_account(server.api_root(), "ghost", "pw").error().kind, Kind::Network);
}

TEST_F(Yggdrasil, ValidateIsTrueOnlyFor204) {
  const std::string path = "/api/yggdrasil/authserver/validate";
  struct Case {
    int status;
    std::string body;
    bool valid;
  };
  // Only the status decides. A 200 with a friendly body, an HTML page and a 5 MiB answer all mean
  // "not valid", and none of them is an error of the call.
  for (const auto& c : std::vector<Case>{{204, "", true},
                                         {200, R"({"ok":true})", false},
                                         {403, R"({"error":"ForbiddenOperationException"})", false},
                                         {404, "<html></html>", false},
                                         {200, std::string(5u << 20, 'x'), false}}) {
    // Shortened so that the 5 MiB body does not end up in the failure message.
    SCOPED_TRACE(c.body.substr(0, 20));
    server.server.on("POST", path, Reply{c.status, c.body});
    auto r = validate_yggdrasil_account(account_on(server, "t", kAlex));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.valid);
  }
  EXPECT_EQ(server.server.requests().back().body, R"({"accessToken":"t","clientToken":"client-1"})");

  auto away = account_on(server, "t", kAlex);
  away.api_root = kUnreachable;
  // No answer at all is an error and not false, so a caller can tell a rejected token from a
  // server that is out of reach.
  EXPECT_EQ(validate_yggdrasil_account(away).error().kind, Kind::Network);
}

TEST_F(Yggdrasil, RefreshRenewsTokensAndFetchesTheProfileAgain) {
  auto token = authenticate_yggdrasil_account(server.api_root(), "alex@example.org", "p&ss=w+rd")->access_token;
  auto stored = account_on(server, token, kAlex);
  // Set to the server's name for this profile, because the stored name is sent in the refresh
  // request and compared below.
  stored.profile.name = "b";

  // With selectedProfile in the answer: that profile is fetched.
  auto r = refresh_yggdrasil_account(stored);
  ASSERT_TRUE(r) << r.error().text();
  auto requests = server.server.requests();
  // Searched for because it is neither first nor last: the sign-in comes before it, and the
  // profile and image requests follow. The iterator points into the local copy of the requests,
  // which must therefore stay alive.
  auto refresh = std::find_if(requests.begin(), requests.end(),
                              [](const auto& q) { return q.path.ends_with("/authserver/refresh"); });
  ASSERT_NE(refresh, requests.end());
  // Here the profile id is sent with dashes, while the session path further down uses the form
  // without them. Missing properties are sent as null.
  EXPECT_EQ(
      refresh->body,
      std::string(R"({"accessToken":")") + token +
          R"(","clientToken":"client-1","selectedProfile":{"id":"11111111-1111-1111-1111-111111111111","name":"b","properties":null}})");
  EXPECT_NE(r->access_token, token);
  // The identifier and the time of adding survive a refresh, so the renewed account can still be
  // stored over the old one by its key.
  EXPECT_EQ(r->identifier, stored.identifier);
  EXPECT_EQ(r->added_at, stored.added_at);
  EXPECT_EQ(r->textures.at("SKIN").url, data_url("skin of b"));
  EXPECT_EQ(r->textures.at("SKIN").metadata->at("model"), "slim");
  EXPECT_EQ(r->profile.name, "b");
  // The server no longer accepts the old token, so an account that kept it would be signed out.
  EXPECT_EQ(server.live_tokens().count(token), 0u);

  // Without selectedProfile: the stored profile's id is fetched; a profile
  // without properties gives an empty texture map.
  server.server.on("POST", "/api/yggdrasil/authserver/refresh",
                   Reply{200, R"({"accessToken":"fresh","clientToken":"client-1"})"});
  // Drops the requests of the first refresh, so the last one seen below belongs to the second. The
  // fixed refresh answer stays in force for the rest of the test.
  server.server.clear_requests();
  auto plain = account_on(server, "x", kalex);
  r = refresh_yggdrasil_account(plain);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->access_token, "fresh");
  EXPECT_TRUE(r->textures.empty());
  EXPECT_EQ(server.server.requests().back().path,
            std::string("/api/yggdrasil/sessionserver/session/minecraft/profile/") + kalex);

  // A textures property that is not padded Base64 fails the refresh.
  server.set_textures_value(kalex, "e30");
  EXPECT_EQ(refresh_yggdrasil_account(plain).error().kind, Kind::Base64DecodeError);
  // Proper Base64 and proper JSON, but a list where an object is needed, so the error moves from
  // decoding to parsing.
  server.set_textures_value(kalex, core::base64_encode("[1]"));
  EXPECT_EQ(refresh_yggdrasil_account(plain).error().kind, Kind::JsonParse);
}

TEST_F(Yggdrasil, TexturePropertiesNeverFailAuthentication) {
  struct Case {
    std::string value;
    std::string document;  // decoded value afterwards
  };
  // A value that cannot be decoded and a JSON null both become an empty textures document. An
  // object without textures gains an empty one and comes out with sorted keys. A refresh, in
  // contrast, reports such a broken value as an error.
  for (const auto& c : std::vector<Case>{
           {"not base64!", R"({"textures":{}})"},
           {core::base64_encode("null"), R"({"textures":{}})"},
           {core::base64_encode(R"({"b":1,"a":{"z":1,"y":2}})"), R"({"a":{"y":2,"z":1},"b":1,"textures":{}})"},
           // Neither an object nor null: kept as it was.
           {core::base64_encode("[1,2]"), "[1,2]"},
       }) {
    SCOPED_TRACE(c.value);
    // The textures property sits between two others, so a change in order or a lost neighbour
    // would show.
    GameProfile p{
        id(kAlex), "b",
        std::vector<ProfileProperty>{{"a", "1", std::nullopt}, {"textures", c.value, "sig"}, {"b", "2", std::nullopt}}};
    auto out = parse_profile_textures(p);
    ASSERT_EQ(out.properties->size(), 3u);
    EXPECT_EQ((*out.properties)[0].name, "a");
    EXPECT_EQ((*out.properties)[1].signature, "sig");
    EXPECT_EQ((*out.properties)[2].name, "b");
    // If the result is not Base64, the raw input stands in for it, so the comparison fails with a
    // readable text.
    EXPECT_EQ(core::base64_decode((*out.properties)[1].value, core::Base64Padding::Padded).value_or(c.value),
              c.document);
  }
}

TEST_F(Yggdrasil, ImagesOnlyEmbeddedWhenTheyArrive) {
  server.images.put("/missing", "<html>404</html>", 404);
  // One byte more than 2 MiB, which is already too much for an image to be embedded.
  server.images.service.on("GET", "/huge", Reply{200, std::string((2u << 20) + 1, 'x')});
  std::map<std::string, Texture> textures{
      {"SKIN", {server.images.url("/skin/" + std::string(kAlex)), std::nullopt}},
      {"CAPE", {server.images.url("/missing"), std::nullopt}},
      {"ELYTRA", {std::string(kUnreachable) + "/x.png", std::nullopt}},
      {"EARS", {server.images.url("/huge"), std::nullopt}},
  };
  auto out = embed_texture_images(textures);
  EXPECT_EQ(out["SKIN"].url, data_url("skin of b"));
  // Whether the image is missing, out of reach or too large, its entry stays with the original
  // URL. One failed picture neither removes a texture nor spoils the others.
  for (const char* kept : {"CAPE", "ELYTRA", "EARS"}) EXPECT_EQ(out[kept].url, textures[kept].url) << kept;
}

TEST_F(Yggdrasil, ProfilesComeBackInRequestOrderWithBoundedRequests) {
  // The first counts the requests being answered at this moment, the second the highest such
  // number seen. Both are atomic because the server's handlers can run at the same time.
  std::atomic<int> open{0}, most{0};
  std::vector<core::Uuid> ids;
  for (int i = 0; i < 25; ++i) {
    // Room for 32 hex digits and the closing zero.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%032x", i + 1);
    ids.push_back(id(hex));
    std::string path = std::string("/api/yggdrasil/sessionserver/session/minecraft/profile/") + hex;
    std::string body = std::string(R"({"id":")") + hex + R"(","name":"p)" + std::to_string(i) + "\"}";
    // Later ids answer sooner, so finishing order differs from request order.
    server.server.on("GET", path, [&, body, i](const testing::RecordedRequest&) {
      int now = ++open;
      // Raises the maximum to now. A failed exchange loads the current value into m, so the loop
      // tries again only while now is still higher and never lowers a maximum set by another
      // thread.
      for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
      }
      // The first profile waits 125 ms and the last 5 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * (25 - i)));
      --open;
      return Reply{200, body};
    });
  }
  // Repeats the fourth id, which must come back as a second "p3" at the end and not be merged with
  // the first.
  ids.push_back(ids[3]);
  auto r = fetch_yggdrasil_profiles(server.api_root(), ids);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 26u);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ((*r)[i].name, "p" + std::to_string(i));
  EXPECT_EQ((*r)[25].name, "p3");
  // Never more than 10 requests at once, but at least 2, so the work is both limited and really
  // parallel.
  EXPECT_LE(most.load(), 10);
  EXPECT_GE(most.load(), 2);

  // One unknown profile fails the call after every request has ended.
  server.server.clear_requests();
  ids.push_back(id("44444444444444444444444444444444"));
  EXPECT_EQ(fetch_yggdrasil_profiles(server.api_root(), ids).error().kind, Kind::Network);
  // The 25 ids, the repeated one and the unknown one make 27. A repeated id costs its own request,
  // and a failure does not keep the others from being sent.
  EXPECT_EQ(server.server.request_count(), 27u);
  EXPECT_TRUE(fetch_yggdrasil_profiles(server.api_root(), {}).value().empty());
}

TEST_F(Yggdrasil, ServerInfoAndOversizedAnswers) {
  auto info = get_yggdrasil_server_info(server.api_root());
  ASSERT_TRUE(info) << info.error().text();
  core::OJson j = *info;
  EXPECT_EQ(core::dump_compact(j).substr(0, 8), R"({"meta":)");
  EXPECT_EQ(j["meta"]["serverName"], "Fake Skins");
  EXPECT_EQ(j["skinDomains"][0], "127.0.0.1");

  server.server.on("GET", "/big", Reply{200, "[" + std::string(5u << 20, ' ') + "]"});
  EXPECT_EQ(get_yggdrasil_server_info(server.server.base_url() + "/big").error().kind, Kind::Network);
  server.server.on("GET", "/partial", Reply{200, R"({"meta":{},"skinDomains":[]})"});
  // Valid JSON that lacks a required field is reported like a failed connection.
  EXPECT_EQ(get_yggdrasil_server_info(server.server.base_url() + "/partial").error().kind, Kind::Network);
  // A text that is no URL gives Network here, not the UrlParse that the functions building an
  // endpoint return.
  EXPECT_EQ(get_yggdrasil_server_info("not a url").error().kind, Kind::Network);
}

TEST_F(Yggdrasil, DeleteInvalidatesAndRemovesEvenWhenTheServerIsDown) {
  testing::TempDir tmp;
  auto folder = tmp.path() / "accounts";
  auto token = authenticate_yggdrasil_account(server.api_root(), "alex@example.org", "p&ss=w+rd")->access_token;
  auto here = account_on(server, token, kAlex);
  auto away = account_on(server, "gone", kBlake);
  away.api_root = kUnreachable;
  // Both stay in the store, since their servers, profile ids and identifiers differ and neither
  // add replaces the other.
  ASSERT_TRUE(add_yggdrasil_account(folder, here));
  ASSERT_TRUE(add_yggdrasil_account(folder, away));

  ASSERT_TRUE(delete_yggdrasil_account(folder, here));
  EXPECT_EQ(server.server.requests().back().path, "/api/yggdrasil/authserver/invalidate");
  EXPECT_EQ(server.live_tokens().count(token), 0u);
  // The server cannot be told, yet the account is removed and the call succeeds. Otherwise an
  // account on a closed server could never be deleted.
  ASSERT_TRUE(delete_yggdrasil_account(folder, away));
  EXPECT_TRUE(load_yggdrasil_accounts(folder).value().empty());

  // Invalidation answered with an error status still succeeds.
  server.server.on("POST", "/api/yggdrasil/authserver/invalidate", Reply{500, "oops"});
  EXPECT_TRUE(invalidate_token(server.api_root(), "a", "c"));
  // Called directly, invalidation ignores an error status but does report a failed connection. It
  // is the deletion above that passes over this error.
  EXPECT_EQ(invalidate_token(kUnreachable, "a", "c").error().kind, Kind::Network);
}

}  // namespace
}  // namespace tovel::account
