/*
 * Fakes two account systems for tests: Microsoft sign-in with the Xbox and Minecraft steps after
 * it, and a Yggdrasil server. For Microsoft, a device code leads to scripted polls and then to
 * tokens; the Xbox, XSTS and Minecraft steps give fixed replies whatever they are sent. For
 * Yggdrasil, one function routes requests over stored profiles, users and tokens, and profiles
 * must be added before a user who owns them signs in. Skins and capes come from image hosts whose
 * links the profile answers carry. In both, a mutex guards what tests may change while handlers
 * run.
 */
#include "tovel/testing/signin_fakes.hpp"

#include <nlohmann/json.hpp>

#include "tovel/core/base64.hpp"

namespace tovel::testing {

namespace {

using nlohmann::json;

Reply json_reply(const json& body, int status = 200) { return Reply{status, body.dump()}; }

// Gives -1 for anything but a hex digit, which makes form_decode keep the '%' as plain text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// Splits before decoding, so an encoded '&' or '=' stays inside its name or value. A name without
// '=' maps to an empty value, and the last of repeated names wins.
std::map<std::string, std::string> parse_form(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    auto eq = pair.find('=');
    out[form_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
  }
  return out;
}

// status lets a test serve the bytes with a failure code; the type is image/png whatever the bytes
// are.
void FakeImageHost::put(const std::string& path, std::string bytes, int status) {
  service.on("GET", path, Reply{status, std::move(bytes), {}, "image/png"});
}

// ---- Microsoft ---------------------------------------------------------------------

FakeMicrosoft::FakeMicrosoft() { answer_defaults(); }

void FakeMicrosoft::answer_defaults() {
  identity.on("POST", "/consumers/oauth2/v2.0/devicecode", [this](const RecordedRequest&) {
    // The timing is read at each request, so set_device_timing still takes effect after the routes
    // are installed.
    std::lock_guard lock(mutex_);
    return json_reply({{"user_code", kUserCode},
                       {"device_code", kDeviceCode},
                       {"verification_uri", "https://www.microsoft.com/link"},
                       {"expires_in", expires_in_},
                       {"interval", interval_},
                       {"message", "To sign in, enter the code."}});
  });
  identity.on("POST", "/consumers/oauth2/v2.0/token", [this](const RecordedRequest& req) {
    auto form = parse_form(req.body);
    // Checked before the script is touched, so a wrong device code uses up no scripted status.
    if (form["device_code"] != kDeviceCode) return json_reply({{"error", "bad_verification_code"}}, 400);
    std::string status = "success";
    {
      std::lock_guard lock(mutex_);
      // Each poll takes one status from the front, and an empty script means success:
      // {"authorization_pending", "slow_down"} refuses two polls and grants the third.
      if (!polls_.empty()) {
        status = polls_.front();
        polls_.erase(polls_.begin());
      }
    }
    if (status != "success") return json_reply({{"error", status}, {"error_description", "not yet"}}, 400);
    return json_reply({{"token_type", "Bearer"},
                       {"access_token", kAccessToken},
                       {"refresh_token", kRefreshToken},
                       {"expires_in", 3600}});
  });
  live.on("POST", "/oauth20_token.srf", [](const RecordedRequest& req) {
    auto form = parse_form(req.body);
    bool code_ok = form["grant_type"] == "authorization_code" && form["code"] == kAuthCode;
    // The renewed refresh token is accepted as well, so a client can refresh again and again; each
    // refresh gives the same renewed pair.
    bool refresh_ok = form["grant_type"] == "refresh_token" &&
                      (form["refresh_token"] == kRefreshToken || form["refresh_token"] == kRenewedRefreshToken);
    if (form["client_id"] != kClientId || (!code_ok && !refresh_ok)) {
      return json_reply({{"error", "invalid_grant"}}, 400);
    }
    if (code_ok) return json_reply({{"access_token", kAccessToken}, {"refresh_token", kRefreshToken}});
    return json_reply({{"access_token", kRenewedAccessToken}, {"refresh_token", kRenewedRefreshToken}});
  });
  // Both Xbox steps carry the same user hash, so a client that compares them finds them equal.
  xbox.on("POST", "/user/authenticate",
          json_reply({{"IssueInstant", "2024-01-01T00:00:00Z"},
                      {"Token", kXboxToken},
                      {"DisplayClaims", {{"xui", json::array({{{"uhs", kUserHash}}})}}}}));
  xsts.on("POST", "/xsts/authorize",
          json_reply({{"Token", kXstsToken}, {"DisplayClaims", {{"xui", json::array({{{"uhs", kUserHash}}})}}}}));
  services.on("POST", "/authentication/login_with_xbox",
              json_reply({{"username", "x"}, {"access_token", kGameToken}, {"expires_in", kGameTokenLifetime}}));
  // The bytes differ so that the images can be told apart; they only begin like a PNG file and
  // hold no picture.
  images.put("/skin.png", "\x89PNG skin");
  images.put("/cape-a.png", "\x89PNG cape a");
  images.put("/cape-b.png", "\x89PNG cape b");
  // The image links are fixed when this reply is built, not when it is sent.
  services.on(
      "GET", "/minecraft/profile",
      json_reply({{"id", kProfileId},
                  {"name", kProfileName},
                  {"skins", json::array({{{"id", "s1"},
                                          {"state", "ACTIVE"},
                                          {"url", images.url("/skin.png")},
                                          {"textureKey", "k1"},
                                          {"variant", "CLASSIC"}}})},
                  {"capes",
                   json::array(
                       {{{"id", "c1"}, {"state", "ACTIVE"}, {"url", images.url("/cape-a.png")}, {"alias", "A"}},
                        {{"id", "c2"}, {"state", "INACTIVE"}, {"url", images.url("/cape-b.png")}, {"alias", "B"}}})}}));
}

void FakeMicrosoft::script_polls(std::vector<std::string> statuses) {
  std::lock_guard lock(mutex_);
  polls_ = std::move(statuses);
}

void FakeMicrosoft::set_device_timing(std::uint64_t expires_in, std::uint64_t interval) {
  std::lock_guard lock(mutex_);
  expires_in_ = expires_in;
  interval_ = interval;
}

// The image host has no entry, as clients reach it through the links in the profile.
std::string FakeMicrosoft::endpoints_toml() const {
  return "microsoft_login = \"" + identity.base_url() + "\"\n" + "live_login = \"" + live.base_url() + "\"\n" +
         "xbox_user_auth = \"" + xbox.base_url() + "\"\n" + "xsts_auth = \"" + xsts.base_url() + "\"\n" +
         "minecraft_services = \"" + services.base_url() + "\"\n" + "microsoft_client_id = \"" +
         std::string(kClientId) + "\"\n";
}

// ---- Yggdrasil --------------------------------------------------------------------

FakeYggdrasil::FakeYggdrasil() {
  server.fallback([this](const RecordedRequest& req) { return route(req); });
}

void FakeYggdrasil::add_profile(const std::string& id, const std::string& name, std::optional<std::string> skin_png,
                                std::optional<std::string> cape_png) {
  // Without a skin or cape, textures stays unset and profile_json leaves out the properties.
  ProfileEntry entry{name, std::nullopt};
  if (skin_png || cape_png) {
    json textures = json::object();
    if (skin_png) {
      images.put("/skin/" + id, *skin_png);
      textures["SKIN"] = {{"url", images.url("/skin/" + id)}, {"metadata", {{"model", "slim"}}}};
    }
    if (cape_png) {
      images.put("/cape/" + id, *cape_png);
      textures["CAPE"] = {{"url", images.url("/cape/" + id)}};
    }
    json document = {{"timestamp", 1700000000000}, {"profileId", id}, {"profileName", name}, {"textures", textures}};
    entry.textures = core::base64_encode(document.dump());
  }
  // Taken only for the store, after the images and the document are ready, so requests are not
  // held up meanwhile.
  std::lock_guard lock(mutex_);
  profiles_[id] = std::move(entry);
}

// Stores the value unchecked, so it need not be valid base64 or JSON. An id not yet known gets a
// new entry.
void FakeYggdrasil::set_textures_value(const std::string& id, std::string value) {
  std::lock_guard lock(mutex_);
  profiles_[id].textures = std::move(value);
}

// Each id in profile_ids, and the selected one, needs a profile by the time this user
// authenticates, as route looks them up with at(), which throws on a missing id.
void FakeYggdrasil::add_user(const std::string& username, const std::string& password,
                             std::vector<std::string> profile_ids, std::optional<std::string> selected) {
  std::lock_guard lock(mutex_);
  users_[username] = User{password, std::move(profile_ids), std::move(selected)};
}

std::set<std::string> FakeYggdrasil::live_tokens() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> out;
  for (const auto& [token, profile] : tokens_) out.insert(token);
  return out;
}

// The caller must hold mutex_, as route does; no lock is taken here. An unknown id makes at()
// throw, so route checks for it first.
std::string FakeYggdrasil::profile_json(const std::string& id, bool with_properties) const {
  const auto& p = profiles_.at(id);
  json j = {{"id", id}, {"name", p.name}};
  if (with_properties && p.textures) {
    j["properties"] = json::array({{{"name", "textures"}, {"value", *p.textures}, {"signature", "c2lnbmVk"}}});
  }
  return j.dump();
}

Reply FakeYggdrasil::route(const RecordedRequest& req) {
  // The API root's path may be followed by an empty segment ("//authserver"):
  // route on what comes after the last "/authserver/" or "/sessionserver/".
  const std::string& path = req.path;
  // Held for the whole request, so checking a token and replacing it in a refresh cannot be split
  // by another request.
  std::lock_guard lock(mutex_);
  auto error = [](int status, const char* kind) {
    return json_reply({{"error", kind}, {"errorMessage", "refused"}}, status);
  };
  if (path == "/api/yggdrasil" || path == "/api/yggdrasil/") {
    return json_reply({{"meta", {{"serverName", "Fake Skins"}, {"implementationVersion", "1.0"}}},
                       {"skinDomains", json::array({"127.0.0.1"})},
                       {"signaturePublickey", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"}});
  }
  auto profile_at = path.rfind("/sessionserver/session/minecraft/profile/");
  if (req.method == "GET" && profile_at != std::string::npos) {
    std::string id = path.substr(path.rfind('/') + 1);
    if (!profiles_.contains(id)) return Reply{204, ""};
    return Reply{200, profile_json(id, true)};
  }
  auto auth_at = path.rfind("/authserver/");
  if (req.method != "POST" || auth_at == std::string::npos) return error(404, "NotFound");
  // 12 is the length of "/authserver/", so "/api/yggdrasil//authserver/refresh" gives "refresh".
  std::string action = path.substr(auth_at + 12);
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) return error(400, "IllegalArgumentException");
  // A missing or non-string field reads as empty text, so the lookups below simply fail to match
  // instead of throwing.
  auto text = [&](const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
  };

  if (action == "authenticate") {
    auto user = users_.find(text("username"));
    if (user == users_.end() || user->second.password != text("password"))
      return error(403, "ForbiddenOperationException");
    // The counter is shared with refresh, so the two never hand out the same token text. Earlier
    // tokens of the user stay live.
    std::string token = "ygg-token-" + std::to_string(++issued_);
    tokens_[token] = user->second.selected.value_or("");
    json available = json::array();
    for (const auto& id : user->second.profiles) available.push_back({{"id", id}, {"name", profiles_.at(id).name}});
    json answer = {
        {"accessToken", token}, {"clientToken", "client-" + std::to_string(issued_)}, {"availableProfiles", available}};
    if (user->second.selected) {
      answer["selectedProfile"] = {{"id", *user->second.selected}, {"name", profiles_.at(*user->second.selected).name}};
    }
    return json_reply(answer);
  }
  if (action == "validate") {
    return tokens_.contains(text("accessToken")) ? Reply{204, ""} : error(403, "ForbiddenOperationException");
  }
  if (action == "invalidate") {
    // Erasing an unknown token does nothing, so the answer is 204 either way.
    tokens_.erase(text("accessToken"));
    return Reply{204, ""};
  }
  if (action == "refresh") {
    if (!tokens_.contains(text("accessToken"))) return error(403, "ForbiddenOperationException");
    // The old token dies before the new one is issued, so a token can be refreshed only once.
    tokens_.erase(text("accessToken"));
    std::string token = "ygg-token-" + std::to_string(++issued_);
    tokens_[token] = "";
    json answer = {{"accessToken", token}, {"clientToken", text("clientToken")}};
    if (body.contains("selectedProfile") && body["selectedProfile"].is_object()) {
      // Echoed from the request without a check against the stored profiles.
      answer["selectedProfile"] = body["selectedProfile"];
    }
    return json_reply(answer);
  }
  return error(404, "NotFound");
}

}  // namespace tovel::testing
