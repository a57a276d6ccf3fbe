/*
 * Talks to a Yggdrasil server: signs in, checks, renews and revokes tokens, and turns the texture
 * links in profiles into inline images. Requests go through the helpers of service_http.hpp, and
 * an endpoint's address is built by appending segments to the API root. Sign-in and refresh both
 * fetch full profiles after the token answer, but they treat textures differently: sign-in
 * rewrites the property inside the profile and passes over broken documents, while refresh
 * extracts a texture map and fails on them. Nothing here keeps state between calls, and of these
 * functions just the delete at the end touches the account store.
 */
#include "tovel/account/yggdrasil_client.hpp"

#include <algorithm>

#include "service_http.hpp"
#include "tovel/account/account_fields.hpp"
#include "tovel/account/yggdrasil_store.hpp"
#include "tovel/core/base64.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/url.hpp"

namespace tovel::account {

// The servers' own key names, in the order requests and answers are written.
template <core::RecordOf<AuthResponse> C, class V>
void for_each_field(C& c, V&& v) {
  v("accessToken", c.access_token);
  v("clientToken", c.client_token);
  v("availableProfiles", c.available_profiles);
  v("selectedProfile", c.selected_profile);
}

// Has no list of available profiles, unlike the sign-in answer: a refresh concerns one profile,
// and `selectedProfile` may be empty, in which case the caller falls back to the profile it
// already has.
template <core::RecordOf<RefreshResponse> C, class V>
void for_each_field(C& c, V&& v) {
  v("accessToken", c.access_token);
  v("clientToken", c.client_token);
  v("selectedProfile", c.selected_profile);
}

template <core::RecordOf<YggdrasilServerInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("meta", c.meta);
  v("skinDomains", c.skin_domains);
  v("signaturePublickey", c.signature_publickey);
}

}  // namespace tovel::account

namespace tovel::core {
TOVEL_RECORD(account, AuthResponse, MissingKeys::Refused)
TOVEL_RECORD(account, RefreshResponse, MissingKeys::Refused)
TOVEL_RECORD(account, YggdrasilServerInfo, MissingKeys::Refused)
}  // namespace tovel::core

namespace tovel::account {

namespace {

using core::Json;
using core::JsonReader;
using core::JsonResult;
using core::OJson;
using Kind = AccountErrorKind;

// Limits for run_bounded, each counted per call and not for the process. The texture limit applies
// at nested levels: sign-in works on 4 profiles at once, each on up to 4 properties, each on up to
// 4 images, so raising it multiplies the threads.
constexpr std::size_t kProfileRequests = 10;
constexpr std::size_t kParallelTextures = 4;

http::Request get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  return r;
}

// The body shared by validate, refresh and invalidate; refresh adds its selected profile to the
// object afterwards.
OJson token_pair(const std::string& access_token, const std::string& client_token) {
  OJson j = OJson::object();
  j["accessToken"] = access_token;
  j["clientToken"] = client_token;
  return j;
}

AccountResult<std::string> profile_url(std::string_view api_root, const core::Uuid& id) {
  return yggdrasil_endpoint(api_root, {"sessionserver", "session", "minecraft", "profile", id.simple()});
}

AccountError bad_base64() { return AccountError::with(Kind::Base64DecodeError, "Invalid Base64 text"); }

// The texture map of a decoded textures document.
AccountResult<std::map<std::string, Texture>> texture_map(const Json& document) {
  // The presence check must come before the lookup below: on a const nlohmann value, operator[]
  // with an absent key is undefined behaviour and not an error.
  if (!document.is_object() || !document.contains("textures")) {
    return std::unexpected(AccountError::with(Kind::JsonParse, "missing field `textures`"));
  }
  // Dumped and parsed again so that the typed parser converts the map and its failure arrives as a
  // JsonError, like that of other documents.
  auto map = core::parse_json<std::map<std::string, Texture>>(document["textures"].dump());
  if (!map) return std::unexpected(AccountError::json(map.error()));
  return std::move(*map);
}

// One texture as the rewritten document holds it.
Json texture_json(const Texture& t) {
  // Absent metadata is written as an explicit null, so the key is present in each rewritten
  // texture.
  Json j = Json::object();
  j["url"] = t.url;
  j["metadata"] = t.metadata ? Json(*t.metadata) : Json(nullptr);
  return j;
}

// Replaces the `textures` member of the encoded document and never reports an error. Text that
// cannot be decoded or parsed, and a document that is null, become `{"textures":{}}`; a document
// of another kind, such as `[1]`, comes back untouched.
ProfileProperty rewrite_textures(ProfileProperty property) {
  std::optional<Json> document;
  if (auto bytes = core::base64_decode(property.value, core::Base64Padding::Padded)) {
    if (auto parsed = core::parse_json<Json>(*bytes)) document = std::move(*parsed);
  }
  if (document && !document->is_object() && !document->is_null()) return property;
  std::map<std::string, Texture> textures;
  if (document) {
    // An object whose `textures` is missing or malformed leaves the map empty; the error of
    // texture_map is dropped here, whereas resolve_textures returns it.
    if (auto map = texture_map(*document)) textures = embed_texture_images(std::move(*map));
  }
  // Starting from the parsed object keeps its other members; just `textures` is replaced.
  Json rewritten = document && document->is_object() ? std::move(*document) : Json::object();
  Json members = Json::object();
  for (const auto& [name, texture] : textures) members[name] = texture_json(texture);
  rewritten["textures"] = std::move(members);
  // nlohmann's plain json keeps object members sorted by key.
  property.value = core::base64_encode(rewritten.dump(), core::Base64Padding::Padded);
  return property;
}

}  // namespace

// ---- records ---------------------------------------------------------------------

TOVEL_RECORD_JSON(AuthResponse)
TOVEL_RECORD_JSON_READER(RefreshResponse)
TOVEL_RECORD_JSON(YggdrasilServerInfo)

// ---- requests --------------------------------------------------------------------

AccountResult<std::string> yggdrasil_endpoint(std::string_view api_root,
                                              std::initializer_list<std::string_view> segments) {
  // Appends the segments to the root's own path, so a server may live below a prefix: "/api" with
  // "authserver" and "validate" gives "/api/authserver/validate". A bare "/" gets no second slash
  // before the first segment and gives "/authserver/validate".
  auto url = core::Url::parse(api_root);
  if (!url) return std::unexpected(AccountError::with(Kind::UrlParse, url.error().message));
  // An address such as "mailto:x" is a valid URL but has no path that segments could be added to.
  if (url->cannot_be_a_base()) return std::unexpected(AccountError::of(Kind::InvalidBaseUrl));
  // Servers' API roots are used as typed: "/api/" keeps its empty segment.
  std::string path = url->path();
  for (auto segment : segments) {
    if (path != "/") path.push_back('/');
    path += core::percent_encode(segment);
  }
  if (!url->set_path(path)) return std::unexpected(AccountError::of(Kind::InvalidBaseUrl));
  return url->str();
}

// Asks the API root itself, exactly as given, without passing it through yggdrasil_endpoint.
AccountResult<YggdrasilServerInfo> get_yggdrasil_server_info(const std::string& api_root) {
  return detail::exchange_record<YggdrasilServerInfo>(get(api_root));
}

// Signs in, then fetches the full profile of each id the answer lists, because the textures come
// from the profile service. One failed profile fails the whole sign-in; an image that cannot be
// fetched does not, since parse_profile_textures keeps its address.
AccountResult<AuthResponse> authenticate_yggdrasil_account(std::string_view api_root, const std::string& username,
                                                           const std::string& password) {
  OJson body = OJson::object();
  body["username"] = username;
  body["password"] = password;
  body["agent"] = OJson{{"name", "Minecraft"}, {"version", 1}};
  auto url = yggdrasil_endpoint(api_root, {"authserver", "authenticate"});
  TOVEL_TRY(url);
  auto answer = detail::exchange_record<AuthResponse>(detail::post_json(*url, body));
  TOVEL_TRY(answer);

  // A server may list no profiles: then no profile request is sent, and the list stays empty.
  std::vector<core::Uuid> ids;
  for (const auto& p : answer->available_profiles) ids.push_back(p.id);
  auto profiles = fetch_yggdrasil_profiles(api_root, ids);
  TOVEL_TRY(profiles);
  // The selected profile is fetched by its own request and not looked up in the list, so it need
  // not be among the available ones.
  if (answer->selected_profile) {
    auto selected = fetch_yggdrasil_profile(api_root, answer->selected_profile->id);
    TOVEL_TRY(selected);
    answer->selected_profile = parse_profile_textures(std::move(*selected));
  }
  // Each call writes just the element of its own index, so the threads need no lock, and
  // run_bounded has joined them before the sort moves elements around.
  detail::run_bounded(profiles->size(), kParallelTextures,
                      [&](std::size_t i) { (*profiles)[i] = parse_profile_textures(std::move((*profiles)[i])); });
  // Profiles with equal names keep the order in which the server listed them.
  std::ranges::stable_sort(*profiles, {}, &GameProfile::name);
  answer->available_profiles = std::move(*profiles);
  return answer;
}

AccountResult<bool> validate_yggdrasil_account(const YggdrasilAccount& account) {
  auto url = yggdrasil_endpoint(account.api_root, {"authserver", "validate"});
  TOVEL_TRY(url);
  auto status =
      detail::exchange_status(detail::post_json(*url, token_pair(account.access_token, account.client_token)));
  TOVEL_TRY(status);
  // Any other status means the token pair is not accepted and yields false, not an error; an error
  // is left for an exchange that failed.
  return *status == 204;
}

// Returns a renewed copy and leaves both the argument and the store alone, so the caller has to
// save the result.
AccountResult<YggdrasilAccount> refresh_yggdrasil_account(const YggdrasilAccount& account) {
  OJson body = token_pair(account.access_token, account.client_token);
  // The profile is named by id and name, with its properties left empty.
  body["selectedProfile"] = GameProfile{account.profile.id, account.profile.name, std::nullopt};
  auto url = yggdrasil_endpoint(account.api_root, {"authserver", "refresh"});
  TOVEL_TRY(url);
  auto answer = detail::exchange_record<RefreshResponse>(detail::post_json(*url, body));
  TOVEL_TRY(answer);

  // Refers into `answer` or `account` without a copy; both outlive the use, and the moves further
  // down take the tokens, not this profile.
  const core::Uuid& id = answer->selected_profile ? answer->selected_profile->id : account.profile.id;
  auto profile = fetch_yggdrasil_profile(account.api_root, id);
  TOVEL_TRY(profile);
  // Stricter than sign-in: a textures property that cannot be decoded or parsed fails the refresh.
  auto textures = resolve_textures(*profile);
  TOVEL_TRY(textures);

  // Filled in after each step has succeeded. Copying the account first carries over what the
  // server does not send, such as the identifier under which the store finds it.
  YggdrasilAccount renewed = account;
  renewed.access_token = std::move(answer->access_token);
  renewed.client_token = std::move(answer->client_token);
  renewed.profile = std::move(*profile);
  renewed.textures = std::move(*textures);
  return renewed;
}

// Success means that the server answered, not that it accepted: the status is read and then
// ignored.
AccountResult<void> invalidate_token(std::string_view api_root, const std::string& access_token,
                                     const std::string& client_token) {
  auto url = yggdrasil_endpoint(api_root, {"authserver", "invalidate"});
  TOVEL_TRY(url);
  auto sent = detail::exchange_status(detail::post_json(*url, token_pair(access_token, client_token)));
  TOVEL_TRY(sent);
  return {};
}

AccountResult<GameProfile> fetch_yggdrasil_profile(std::string_view api_root, const core::Uuid& id) {
  auto url = profile_url(api_root, id);
  TOVEL_TRY(url);
  return detail::exchange_record<GameProfile>(get(*url));
}

// Returns the profiles in the order of `ids`, or the first failure in that order. The addresses
// are all built before the first request, so an unusable root sends nothing.
AccountResult<std::vector<GameProfile>> fetch_yggdrasil_profiles(std::string_view api_root,
                                                                 std::span<const core::Uuid> ids) {
  std::vector<std::string> urls;
  for (const auto& id : ids) {
    auto url = profile_url(api_root, id);
    TOVEL_TRY(url);
    urls.push_back(std::move(*url));
  }
  // Each slot holds a placeholder error until the request of the same index overwrites it.
  std::vector<AccountResult<GameProfile>> results(urls.size(), std::unexpected(AccountError{}));
  detail::run_bounded(urls.size(), kProfileRequests,
                      [&](std::size_t i) { results[i] = detail::exchange_record<GameProfile>(get(urls[i])); });
  std::vector<GameProfile> profiles;
  // Reached once the requests have all ended, so a failure early in the list does not cut the
  // later ones short.
  for (auto& r : results) {
    TOVEL_TRY(r);
    profiles.push_back(std::move(*r));
  }
  return profiles;
}

// ---- textures --------------------------------------------------------------------

std::map<std::string, Texture> embed_texture_images(std::map<std::string, Texture> textures) {
  // Gives the map's entries an index for run_bounded. The pointers stay valid because a std::map
  // does not move its nodes and nothing is inserted or erased meanwhile.
  std::vector<Texture*> entries;
  for (auto& [name, texture] : textures) entries.push_back(&texture);
  detail::run_bounded(entries.size(), kParallelTextures, [&](std::size_t i) {
    // A failed fetch leaves the original address in place, so the caller can still have a remote
    // link where it hoped for a data URL.
    if (auto image = detail::fetch_image(entries[i]->url)) entries[i]->url = std::move(*image);
  });
  return textures;
}

// A profile without properties, or without one named "textures", has an empty map and is no error.
// If several carry that name, the first is used.
AccountResult<std::map<std::string, Texture>> resolve_textures(const GameProfile& profile) {
  if (!profile.properties) return std::map<std::string, Texture>{};
  auto it = std::ranges::find(*profile.properties, "textures", &ProfileProperty::name);
  if (it == profile.properties->end()) return std::map<std::string, Texture>{};
  auto bytes = core::base64_decode(it->value, core::Base64Padding::Padded);
  if (!bytes) return std::unexpected(bad_base64());
  auto document = core::parse_json<Json>(*bytes);
  if (!document) return std::unexpected(AccountError::json(document.error()));
  auto map = texture_map(*document);
  TOVEL_TRY(map);
  return embed_texture_images(std::move(*map));
}

GameProfile parse_profile_textures(GameProfile profile) {
  if (!profile.properties) return profile;
  auto& properties = *profile.properties;
  detail::run_bounded(properties.size(), kParallelTextures, [&](std::size_t i) {
    // Properties of other names pass through unchanged. The element is moved out and assigned back
    // under the same index, which no other thread touches.
    if (properties[i].name == "textures") properties[i] = rewrite_textures(std::move(properties[i]));
  });
  return profile;
}

// ---- store ------------------------------------------------------------------------

AccountResult<void> delete_yggdrasil_account(const std::filesystem::path& accounts_folder,
                                             const YggdrasilAccount& account) {
  // A store that cannot be read stops the delete before the tokens are spent.
  if (auto list = load_yggdrasil_accounts(accounts_folder); !list) return std::unexpected(list.error());
  // Signing out locally must not depend on the server: its answer, or its absence, is ignored.
  (void)invalidate_token(account.api_root, account.access_token, account.client_token);
  return remove_yggdrasil_account(accounts_folder, account.identifier);
}

}  // namespace tovel::account
