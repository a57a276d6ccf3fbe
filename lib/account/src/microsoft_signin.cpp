/*
 * Turns a browser code, a device code or a refresh token into a signed-in Minecraft account. The
 * grant functions get an access and a refresh token from Microsoft. access_token_auth_flow then
 * exchanges the access token at Xbox, XSTS and the Minecraft services in that order, since each of
 * these requests carries what the one before it returned, and ends with the profile. A failed step
 * returns its AccountError at once, apart from skin and cape pictures, which may fail quietly.
 * Endpoints and clock come in through SignInContext; nothing is kept between calls or written to
 * disk here.
 */
#include "tovel/account/microsoft_signin.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "service_http.hpp"
#include "tovel/account/login_event.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/task.hpp"
#include "tovel/core/url.hpp"

namespace tovel::account {

// The visitor gets a key and a reference to the matching member, so one list can serve a const
// record as well as one being filled. A member left out of the list is never visited.
template <core::RecordOf<DeviceCodeResponse> C, class V>
void for_each_field(C& c, V&& v) {
  v("user_code", c.user_code);
  v("device_code", c.device_code);
  v("verification_uri", c.verification_uri);
  v("expires_in", c.expires_in);
  v("interval", c.interval);
  v("message", c.message);
}

template <core::RecordOf<DeviceCodePollResult> C, class V>
void for_each_field(C& c, V&& v) {
  v("status", c.status);
  v("access_token", c.access_token);
  v("refresh_token", c.refresh_token);
  v("expires_in", c.expires_in);
}

template <core::RecordOf<GetAccessTokenResult> C, class V>
void for_each_field(C& c, V&& v) {
  v("access_token", c.access_token);
  v("refresh_token", c.refresh_token);
}

template <core::RecordOf<BrowserSignIn> C, class V>
void for_each_field(C& c, V&& v) {
  v("client_id", c.client_id);
  v("login_host", c.login_host);
}

}  // namespace tovel::account

namespace tovel::core {
TOVEL_RECORD(account, DeviceCodeResponse, MissingKeys::Refused)
TOVEL_RECORD(account, DeviceCodePollResult, MissingKeys::Refused)
TOVEL_RECORD(account, GetAccessTokenResult, MissingKeys::Refused)
TOVEL_RECORD(account, BrowserSignIn, MissingKeys::Refused)
}  // namespace tovel::core

namespace tovel::account {

namespace {

using core::Json;
using core::OJson;
using Kind = AccountErrorKind;

constexpr std::string_view kTarget = "account::microsoft";
// Upper bound handed to run_bounded for cape pictures. Skins are fetched one after another and do
// not use it.
constexpr std::size_t kParallelCapes = 4;

// The key is a label for the error and need not be the literal JSON key: the chain passes "xbl
// Token" and "xui_uhs" so that its failures can be told apart.
AccountError missing(std::string_view key) {
  return AccountError::with(Kind::MicrosoftResponseMissingKey, std::string(key));
}

// Absent key, wrong type and non-object input all give nullopt, so callers cannot tell them apart.
// A number is not converted to text.
std::optional<std::string> string_at(const Json& j, std::string_view key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(std::string(key));
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Takes 3600, but gives nullopt for -1, 3600.0 and the text "3600", so a lifetime read here can't
// be negative or rounded.
std::optional<std::uint64_t> unsigned_at(const Json& j, std::string_view key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(std::string(key));
  if (it == j.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The host name of a configured service address ("user.auth.xboxlive.com").
std::string host_of(const std::string& address) {
  // An address that does not parse is returned whole, so a bare host name in the settings can
  // still serve as the host.
  auto url = core::Url::parse(address);
  return url ? url->host() : address;
}

// The redirect named when a code is redeemed has to match the one it was issued for, so a change
// here must also reach the page that hands out the code.
std::string desktop_redirect(const core::Endpoints& e) { return e.live_login + "/oauth20_desktop.srf"; }
// The host user.auth.xboxlive.com gives "service::user.auth.xboxlive.com::MBI_SSL". The scope
// follows the configured Xbox address instead of being fixed.
std::string xbox_scope(const core::Endpoints& e) { return "service::" + host_of(e.xbox_user_auth) + "::MBI_SSL"; }

// Without a client id the identity platform refuses every grant; say so plainly.
AccountResult<void> require_client_id(const core::Endpoints& e) {
  // Callers run this before they build a request, so an unset id costs no network traffic and the
  // user sees which setting to fill in.
  if (!e.microsoft_client_id.empty()) return {};
  return std::unexpected(AccountError::with(
      Kind::Network, "No Microsoft client id is set: set microsoft_client_id in the endpoints settings"));
}

// `access_token`, then `refresh_token`, as texts.
AccountResult<GetAccessTokenResult> token_pair(const Json& answer) {
  // When both tokens are absent the error names access_token, because it is looked up first. An
  // answer with just one of them is refused too.
  auto access = string_at(answer, "access_token");
  if (!access) return std::unexpected(missing("access_token"));
  auto refresh = string_at(answer, "refresh_token");
  if (!refresh) return std::unexpected(missing("refresh_token"));
  return GetAccessTokenResult{std::move(*access), std::move(*refresh)};
}

// Common body of the two code redemptions and the refresh. `key` names the form field that carries
// `value`: a refresh sends grant_type=refresh_token and refresh_token=<value>, while a redemption
// sends grant_type=authorization_code and code=<value>.
AccountResult<GetAccessTokenResult> live_token_grant(const SignInContext& ctx, std::string_view grant,
                                                     std::string_view key, const std::string& value,
                                                     const std::string& redirect, std::stop_token stop) {
  const auto& e = ctx.endpoints;
  if (auto ok = require_client_id(e); !ok) return std::unexpected(ok.error());
  auto answer = detail::exchange_json(detail::post_form(e.live_login + "/oauth20_token.srf",
                                                        {{"client_id", e.microsoft_client_id},
                                                         {"grant_type", std::string(grant)},
                                                         {std::string(key), value},
                                                         {"redirect_uri", redirect},
                                                         {"scope", xbox_scope(e)}},
                                                        std::move(stop)));
  TOVEL_TRY(answer);
  return token_pair(*answer);
}

// Used for the three token POSTs of the chain; it adds Accept to the Content-Type that post_json
// has already set.
http::Request json_request(std::string url, const OJson& body, std::stop_token stop) {
  auto r = detail::post_json(std::move(url), body, std::move(stop));
  r.headers.emplace_back("Accept", "application/json");
  return r;
}

// A null channel drops the event, so the chain can run with nobody listening.
void report(const core::ChannelPtr& channel, LoginJob job) {
  if (channel) report_login_event(channel, LoginEvent{.job = job});
}

// A member of the profile answer read as T; a missing or mistyped one is JsonParse.
template <class T>
AccountResult<T> profile_member(const Json& profile, const char* key) {
  // Tested apart from the parse so that an absent key is reported by name. A key whose value is
  // null counts as present and goes on to the parser.
  if (!profile.is_object() || !profile.contains(key)) {
    return std::unexpected(AccountError::with(Kind::JsonParse, fmt::format("missing field `{}`", key)));
  }
  // The member is written back to text and parsed as T, so it passes through the same reader and
  // the same error type as a whole document.
  auto value = core::parse_json<T>(profile[key].dump());
  if (!value) return std::unexpected(AccountError::json(value.error()));
  return std::move(*value);
}

// The room left is compared before adding, so the sum never wraps. With a = max - 10, b = 10 gives
// max exactly and b = 20 is clamped to max. A wrapped expiry would make a fresh token look long
// expired.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// ---- records ---------------------------------------------------------------------

TOVEL_RECORD_JSON(DeviceCodeResponse)
TOVEL_RECORD_JSON_WRITER(DeviceCodePollResult)
TOVEL_RECORD_JSON_WRITER(GetAccessTokenResult)

SignInClock SignInClock::system() {
  // Gathers the time sources as callables, so sign-in code can be run against another clock. The
  // steady clock is there beside the wall clock because it does not jump when the system time is
  // changed.
  return SignInClock{
      [] {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        // A system time before 1970 is negative and would turn into a huge number in the unsigned
        // cast below. The process is ended instead of carrying on with such a time.
        if (since.count() < 0) {
          std::fputs("Incorrect System Time\n", stderr);
          std::abort();
        }
        // The cast drops fractions: 1.9 seconds after the epoch gives 1.
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
      },
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::seconds d, std::stop_token stop) { return core::sleep_for(d, stop); },
  };
}

// ---- grants ----------------------------------------------------------------------

TOVEL_RECORD_JSON_WRITER(BrowserSignIn)

AccountResult<BrowserSignIn> browser_sign_in(const core::Endpoints& e) {
  // Makes no request: the answer is built from the settings alone, and the code the browser brings
  // back goes to redeem_browser_code.
  if (auto ok = require_client_id(e); !ok) return std::unexpected(ok.error());
  return BrowserSignIn{e.microsoft_client_id, e.microsoft_login};
}

AccountResult<DeviceCodeResponse> request_device_code(const SignInContext& ctx, std::stop_token stop) {
  const auto& e = ctx.endpoints;
  if (auto ok = require_client_id(e); !ok) return std::unexpected(ok.error());
  // offline_access asks for a refresh token along with the access token; without it the account
  // could not be renewed later without a new sign-in.
  return detail::exchange_record<DeviceCodeResponse>(detail::post_form(
      e.microsoft_login + "/consumers/oauth2/v2.0/devicecode",
      {{"client_id", e.microsoft_client_id}, {"scope", "XboxLive.signin offline_access"}}, std::move(stop)));
}

// Asks once and returns; waiting and repeating are left to the caller, who has `interval` and
// `expires_in` from request_device_code for that.
AccountResult<DeviceCodePollResult> poll_device_code(const SignInContext& ctx, const std::string& device_code,
                                                     std::stop_token stop) {
  const auto& e = ctx.endpoints;
  if (auto ok = require_client_id(e); !ok) return std::unexpected(ok.error());
  auto answer = detail::exchange_json(detail::post_form(e.microsoft_login + "/consumers/oauth2/v2.0/token",
                                                        {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                                         {"client_id", e.microsoft_client_id},
                                                         {"device_code", device_code}},
                                                        std::move(stop)));
  TOVEL_TRY(answer);
  // An OAuth error in the answer is a result, not a failure: while the user has not yet confirmed,
  // "authorization_pending" comes back as the status with no tokens. An AccountError from here
  // means that the exchange itself failed.
  if (auto error = string_at(*answer, "error")) return DeviceCodePollResult{std::move(*error), {}, {}, {}};
  // The tokens and the lifetime stay optional even on "success": one that is absent or mistyped
  // becomes nullopt without an error, so callers must check before use.
  return DeviceCodePollResult{"success", string_at(*answer, "access_token"), string_at(*answer, "refresh_token"),
                              unsigned_at(*answer, "expires_in")};
}

AccountResult<GetAccessTokenResult> redeem_access_token(const SignInContext& ctx, const std::string& code,
                                                        std::stop_token stop) {
  // For codes issued to the desktop redirect. It differs from redeem_browser_code in the redirect
  // alone, and a code from one way of signing in does not fit the other.
  return live_token_grant(ctx, "authorization_code", "code", code, desktop_redirect(ctx.endpoints), std::move(stop));
}

AccountResult<GetAccessTokenResult> redeem_browser_code(const SignInContext& ctx, const std::string& code,
                                                        std::stop_token stop) {
  return live_token_grant(ctx, "authorization_code", "code", code, std::string(kBrowserRedirect), std::move(stop));
}

AccountResult<GetAccessTokenResult> refresh_access_token(const SignInContext& ctx, const std::string& refresh_token,
                                                         std::stop_token stop) {
  // The first "refresh_token" is the grant type, the second the form field that holds the token.
  return live_token_grant(ctx, "refresh_token", "refresh_token", refresh_token, desktop_redirect(ctx.endpoints),
                          std::move(stop));
}

// ---- the chain -------------------------------------------------------------------

AccountResult<MicrosoftAccount> access_token_auth_flow(const SignInContext& ctx, const std::string& access_token,
                                                       const std::string& refresh_token,
                                                       const core::ChannelPtr& channel, std::stop_token stop) {
  // Each LoginJob is reported before its request goes out, so after a failure the last event names
  // the stage that did not finish.
  const auto& e = ctx.endpoints;
  log::info(kTarget, "Starting access token auth flow");
  report(channel, LoginJob::XboxAuthenticate);

  OJson xbox_body = OJson::object();
  // The ticket is the access token with "d=" in front: a token abc is sent as "d=abc".
  xbox_body["Properties"] =
      OJson{{"AuthMethod", "RPS"}, {"SiteName", host_of(e.xbox_user_auth)}, {"RpsTicket", "d=" + access_token}};
  xbox_body["RelyingParty"] = e.xbox_relying_party;
  xbox_body["TokenType"] = "JWT";
  // `stop` is copied here and in the later requests, not moved, because one token must be able to
  // cancel the whole chain.
  auto xbox = detail::exchange_json(json_request(e.xbox_user_auth + "/user/authenticate", xbox_body, stop));
  TOVEL_TRY(xbox);
  auto xbox_token = string_at(*xbox, "Token");
  if (!xbox_token) return std::unexpected(missing("xbl Token"));
  std::optional<std::string> user_hash;
  // Walks DisplayClaims, xui, first entry, uhs, and tests each level before indexing, since
  // operator[] on a const JSON value needs the key to exist. A gap at any level leaves user_hash
  // empty and ends in the one xui_uhs error below.
  if (xbox->is_object() && xbox->contains("DisplayClaims")) {
    const Json& claims = (*xbox)["DisplayClaims"];
    if (claims.is_object() && claims.contains("xui") && claims["xui"].is_array() && !claims["xui"].empty()) {
      user_hash = string_at(claims["xui"][0], "uhs");
    }
  }
  if (!user_hash) return std::unexpected(missing("xui_uhs"));
  log::info(kTarget, "Successfully login Xbox");
  report(channel, LoginJob::XstsAuthenticate);

  OJson xsts_body = OJson::object();
  xsts_body["Properties"] = OJson{{"SandboxId", "RETAIL"}, {"UserTokens", OJson::array({*xbox_token})}};
  xsts_body["RelyingParty"] = "rp://" + host_of(e.minecraft_services) + "/";
  xsts_body["TokenType"] = "JWT";
  auto xsts = detail::exchange_json(json_request(e.xsts_auth + "/xsts/authorize", xsts_body, stop));
  TOVEL_TRY(xsts);
  auto xsts_token = string_at(*xsts, "Token");
  if (!xsts_token) return std::unexpected(missing("Token"));
  log::info(kTarget, "Successfully verify XSTS");
  report(channel, LoginJob::MinecraftAuthenticate);

  OJson game_body = OJson::object();
  // Needs the user hash from the Xbox answer as well as the XSTS token, which is why the hash was
  // kept across the second request.
  game_body["identityToken"] = "XBL3.0 x=" + *user_hash + "; " + *xsts_token;
  auto game =
      detail::exchange_json(json_request(e.minecraft_services + "/authentication/login_with_xbox", game_body, stop));
  TOVEL_TRY(game);
  auto game_token = string_at(*game, "access_token");
  if (!game_token) return std::unexpected(missing("access_token"));
  // Required although the token is already at hand: without a lifetime no expires_at could be
  // stored.
  auto expires_in = unsigned_at(*game, "expires_in");
  if (!expires_in) return std::unexpected(missing("expires_in"));
  log::info(kTarget, "Successfully get Minecraft access token");
  report(channel, LoginJob::GetProfile);

  http::Request profile_request;
  profile_request.url = e.minecraft_services + "/minecraft/profile";
  // An empty value keeps the HTTP library from adding an Accept header of its own.
  profile_request.headers = {
      {"Content-Type", "application/json"}, {"Authorization", "Bearer " + *game_token}, {"Accept", ""}};
  profile_request.stop = stop;
  auto profile = detail::exchange_json(profile_request);
  TOVEL_TRY(profile);
  log::info(kTarget, "Successfully get game profile");

  MicrosoftAccount account;
  // Passed through unchanged; the chain itself never sends the refresh token anywhere.
  account.refresh_token = refresh_token;
  account.minecraft_access_token = std::move(*game_token);
  // Stored as an absolute time in Unix seconds: a clock at 1000 and a lifetime of 86400 give
  // 87400.
  account.expires_at = saturating_add(ctx.clock.unix_seconds(), *expires_in);
  auto name = profile_member<std::string>(*profile, "name");
  TOVEL_TRY(name);
  auto id = profile_member<core::Uuid>(*profile, "id");
  TOVEL_TRY(id);
  auto skins = profile_member<std::vector<Skin>>(*profile, "skins");
  TOVEL_TRY(skins);
  for (auto& skin : *skins) {
    // On success the address is replaced by the picture itself as a data URL. On failure the
    // remote address stays and the sign-in goes on, so readers of `url` must expect either form.
    if (auto image = detail::fetch_image(skin.url, stop)) skin.url = std::move(*image);
  }
  auto capes = profile_member<std::vector<Cape>>(*profile, "capes");
  TOVEL_TRY(capes);
  // Each call writes to its own element and the vector keeps its size meanwhile, so no lock is
  // taken. The lambda holds references to locals, and the capes are moved into the profile right
  // after, so the downloads must be finished when run_bounded returns.
  detail::run_bounded(capes->size(), kParallelCapes, [&](std::size_t i) {
    if (auto image = detail::fetch_image((*capes)[i].url, stop)) (*capes)[i].url = std::move(*image);
  });
  account.profile = Profile{std::move(*name), *id, std::move(*skins), std::move(*capes)};
  return account;
}

}  // namespace tovel::account
