#pragma once
// Talking to a Yggdrasil-compatible authentication server, known by the API
// root the player typed: its metadata, authenticate, validate, refresh and
// invalidate, player profiles from its session service, and the textures of a
// profile embedded as image data so the interface needs no further requests.
//
// Answers are judged by their content, not their status (validate alone looks
// at the status); an answer that is not the expected record is `Network`.
// The password is sent in the authenticate request only: never kept, never logged.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/account/error.hpp"

namespace tovel::account {

// Answer of authenticate, and of the authenticate command.
struct AuthResponse {
  std::string access_token;  // accessToken
  std::string client_token;  // clientToken
  std::vector<GameProfile> available_profiles;
  std::optional<GameProfile> selected_profile;
};

struct RefreshResponse {
  std::string access_token;
  std::string client_token;
  std::optional<GameProfile> selected_profile;
};

// The server's metadata document, answered by GET on the API root itself.
struct YggdrasilServerInfo {
  std::map<std::string, core::Json> meta;
  std::vector<std::string> skin_domains;  // skinDomains
  std::string signature_publickey;        // signaturePublickey
};

core::JsonResult<void> read_value(core::JsonReader& r, AuthResponse& v);
core::JsonResult<void> read_value(core::JsonReader& r, RefreshResponse& v);
core::JsonResult<void> read_value(core::JsonReader& r, YggdrasilServerInfo& v);
void to_json(core::OJson& j, const AuthResponse& v);
void to_json(core::OJson& j, const YggdrasilServerInfo& v);

// The API root with path segments added: a "/" before each segment unless the
// path so far is just "/", so a root ending in "/" keeps its empty segment
// ("/api/" gives "/api//authserver/..."). A query or fragment stays at the end.
// UrlParse for a text that is no absolute URL, InvalidBaseUrl for one that
// cannot take segments (mailto:).
AccountResult<std::string> yggdrasil_endpoint(std::string_view api_root,
                                              std::initializer_list<std::string_view> segments);

AccountResult<YggdrasilServerInfo> get_yggdrasil_server_info(const std::string& api_root);

// Authenticates, then replaces the profiles by the complete ones of the
// session service with their textures embedded; available profiles sorted by name.
AccountResult<AuthResponse> authenticate_yggdrasil_account(std::string_view api_root, const std::string& username,
                                                           const std::string& password);

// True exactly when the server answers 204.
AccountResult<bool> validate_yggdrasil_account(const YggdrasilAccount& account);

// New tokens, the profile fetched again and its textures embedded; stores nothing.
AccountResult<YggdrasilAccount> refresh_yggdrasil_account(const YggdrasilAccount& account);

// Any answer counts as success; only a request that cannot be made fails.
AccountResult<void> invalidate_token(std::string_view api_root, const std::string& access_token,
                                     const std::string& client_token);

AccountResult<GameProfile> fetch_yggdrasil_profile(std::string_view api_root, const core::Uuid& id);

// All URLs are built before any request; at most 10 requests run at once; the
// profiles come back in the order of `ids` (duplicates fetched as often as they
// occur); any failed request fails the call, after all have ended.
AccountResult<std::vector<GameProfile>> fetch_yggdrasil_profiles(std::string_view api_root,
                                                                 std::span<const core::Uuid> ids);

// Each texture's `url` replaced by its image as a data URL, at most 4 downloads
// at once; a texture whose image cannot be fetched keeps its `url`.
std::map<std::string, Texture> embed_texture_images(std::map<std::string, Texture> textures);

// The embedded textures of the profile's first "textures" property; no such
// property gives an empty map. Base64DecodeError or JsonParse for a broken one.
AccountResult<std::map<std::string, Texture>> resolve_textures(const GameProfile& profile);

// Rewrites every "textures" property with its images embedded; never fails: a
// property that does not decode gets an empty texture map, one whose document
// is neither an object nor null is kept as it was. The signature is kept.
GameProfile parse_profile_textures(GameProfile profile);

// Removes the stored entries with the account's identifier and invalidates the
// account's tokens on its server; the entry goes even when the server cannot
// be reached or refuses. Io or JsonParse from the store.
AccountResult<void> delete_yggdrasil_account(const std::filesystem::path& accounts_folder,
                                             const YggdrasilAccount& account);

}  // namespace tovel::account
