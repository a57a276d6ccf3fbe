#pragma once
// Signing in with a Microsoft account: the OAuth grants at the Microsoft
// identity platform (device code and its poll, authorisation code, refresh
// token), then the chain that turns a Microsoft token into a game account:
// Xbox user authentication, XSTS, the game-services login and the profile,
// with skin and cape images embedded as data URLs.
//
// Answers are read whatever their status and judged by their content. Form
// values are percent-encoded, so codes and tokens holding "+", "&", "=" or "%"
// arrive as they are. No token, code or form body is ever logged.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/plugin.hpp"

namespace tovel::account {

struct DeviceCodeResponse {
  std::string user_code;
  std::string device_code;
  std::string verification_uri;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds
  std::string message;
};

// One poll: "success", or the `error` text of the answer with no tokens.
struct DeviceCodePollResult {
  std::string status;
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
};

struct GetAccessTokenResult {
  std::string access_token;
  std::string refresh_token;
};

core::JsonResult<void> read_value(core::JsonReader& r, DeviceCodeResponse& v);
void to_json(core::OJson& j, const DeviceCodeResponse& v);
void to_json(core::OJson& j, const DeviceCodePollResult& v);
void to_json(core::OJson& j, const GetAccessTokenResult& v);

// Clocks and waits of the sign-in, replaced in tests.
struct SignInClock {
  std::function<std::uint64_t()> unix_seconds;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  // Waits `d`; false when `stop` was requested first.
  std::function<bool(std::chrono::seconds d, std::stop_token stop)> wait;

  static SignInClock system();
};

// What every sign-in operation needs: the service hosts and client id, the
// accounts folder, the clocks.
struct SignInContext {
  core::Endpoints endpoints;
  std::filesystem::path accounts_folder;
  SignInClock clock = SignInClock::system();
};

// What the interface puts into the address of the browser sign-in: this build's client id and the identity
// platform's base address, both from the endpoint settings (no id is built in).
struct BrowserSignIn {
  std::string client_id;
  std::string login_host;
};

void to_json(core::OJson& j, const BrowserSignIn& v);

// The settings of the browser sign-in; without a client id the error every grant gives.
AccountResult<BrowserSignIn> browser_sign_in(const core::Endpoints& endpoints);

AccountResult<DeviceCodeResponse> request_device_code(const SignInContext& ctx, std::stop_token stop = {});
AccountResult<DeviceCodePollResult> poll_device_code(const SignInContext& ctx, const std::string& device_code,
                                                     std::stop_token stop = {});
AccountResult<GetAccessTokenResult> redeem_access_token(const SignInContext& ctx, const std::string& code,
                                                        std::stop_token stop = {});
// The address the browser sign-in sends the player back to; the page puts it into the sign-in address.
inline constexpr std::string_view kBrowserRedirect = "tovel-launcher://oauth2/microsoft/callback";
// A code from the browser sign-in, redeemed under the address it was issued for: the identity platform hands
// out tokens only when the redemption names the same redirect address as the sign-in did.
AccountResult<GetAccessTokenResult> redeem_browser_code(const SignInContext& ctx, const std::string& code,
                                                        std::stop_token stop = {});
AccountResult<GetAccessTokenResult> refresh_access_token(const SignInContext& ctx, const std::string& refresh_token,
                                                         std::stop_token stop = {});

// Xbox, XSTS, game services and profile, one after another; with a channel,
// each step is reported as it begins. Stores nothing.
AccountResult<MicrosoftAccount> access_token_auth_flow(const SignInContext& ctx, const std::string& access_token,
                                                       const std::string& refresh_token,
                                                       const core::ChannelPtr& channel = nullptr,
                                                       std::stop_token stop = {});

}  // namespace tovel::account
