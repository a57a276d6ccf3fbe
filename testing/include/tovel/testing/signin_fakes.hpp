#pragma once
// Loopback fakes of the sign-in services: the Microsoft identity platform
// (device code and token poll), the live-login token endpoint (authorisation
// code and refresh token), Xbox user authentication, XSTS, the game services
// (login and profile), an image host, and a Yggdrasil server with users,
// profiles and textures. Each answers a working sign-in by default; a test
// changes one route with `on(...)` to make a step fail.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/testing/fake_service.hpp"

namespace tovel::testing {

// The pairs of an application/x-www-form-urlencoded body, decoded.
std::map<std::string, std::string> parse_form(std::string_view body);

// Serves fixed bytes at paths.
class FakeImageHost {
 public:
  void put(const std::string& path, std::string bytes, int status = 200);
  std::string url(const std::string& path) const { return service.base_url() + path; }
  FakeService service;
};

class FakeMicrosoft {
 public:
  // Tokens and codes hold characters a form must escape, so a body that is
  // not encoded shows up in the tests.
  static constexpr std::string_view kClientId = "test-client+id";
  static constexpr std::string_view kUserCode = "WXYZ-1234";
  static constexpr std::string_view kDeviceCode = "device&code=1+2%";
  static constexpr std::string_view kAuthCode = "M.auth&code=+%";
  static constexpr std::string_view kAccessToken = "ms-access+token";
  static constexpr std::string_view kRefreshToken = "ms-refresh&token=";
  static constexpr std::string_view kRenewedAccessToken = "ms-access-2";
  static constexpr std::string_view kRenewedRefreshToken = "ms-refresh-2";
  static constexpr std::string_view kXboxToken = "xbl-token";
  static constexpr std::string_view kUserHash = "uhs-42";
  static constexpr std::string_view kXstsToken = "xsts-token";
  static constexpr std::string_view kGameToken = "game-token";
  static constexpr std::string_view kProfileId = "4566e69fc90748ee8d71d7ba5aa00d20";
  static constexpr std::string_view kProfileName = "Steve";
  static constexpr std::uint64_t kGameTokenLifetime = 86400;

  FakeMicrosoft();

  // Puts back the routes of a working sign-in.
  void answer_defaults();

  // Answers of the token poll, in turn ("authorization_pending", "slow_down",
  // ...); "success" answers the tokens. After the script: "success".
  void script_polls(std::vector<std::string> statuses);
  // Device-code timing the identity platform answers with.
  void set_device_timing(std::uint64_t expires_in, std::uint64_t interval);

  // Overrides for TOVEL_ENDPOINTS (one `key = "value"` line each).
  std::string endpoints_toml() const;

  FakeService identity;  // login.microsoftonline.com
  FakeService live;      // login.live.com
  FakeService xbox;      // user.auth.xboxlive.com
  FakeService xsts;      // xsts.auth.xboxlive.com
  FakeService services;  // api.minecraftservices.com
  FakeImageHost images;

 private:
  std::mutex mutex_;
  std::vector<std::string> polls_;
  std::uint64_t expires_in_ = 900;
  std::uint64_t interval_ = 5;
};

class FakeYggdrasil {
 public:
  FakeYggdrasil();

  // A profile on the session server; its textures (when any) point at the image host.
  void add_profile(const std::string& id, const std::string& name, std::optional<std::string> skin_png = {},
                   std::optional<std::string> cape_png = {});
  // A profile whose "textures" property holds this value as it is.
  void set_textures_value(const std::string& id, std::string value);
  void add_user(const std::string& username, const std::string& password, std::vector<std::string> profile_ids,
                std::optional<std::string> selected = {});

  // "<base>/api/yggdrasil"
  std::string api_root() const { return server.base_url() + "/api/yggdrasil"; }
  // Tokens the server still honours.
  std::set<std::string> live_tokens() const;

  FakeService server;
  FakeImageHost images;

 private:
  struct User {
    std::string password;
    std::vector<std::string> profiles;
    std::optional<std::string> selected;
  };
  struct ProfileEntry {
    std::string name;
    std::optional<std::string> textures;  // property value
  };
  Reply route(const RecordedRequest& req);
  std::string profile_json(const std::string& id, bool with_properties) const;

  mutable std::mutex mutex_;
  std::map<std::string, User> users_;
  std::map<std::string, ProfileEntry> profiles_;
  std::map<std::string, std::string> tokens_;  // access token -> profile id
  int issued_ = 0;
};

}  // namespace tovel::testing
