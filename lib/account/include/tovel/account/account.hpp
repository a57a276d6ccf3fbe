#pragma once
// The account records and their one JSON form.
//
// These records travel unchanged through the store files, the account commands
// and the configuration's `current_account`, so their key names and key order
// are a file format: keys are written in declaration order, an absent optional
// value as null, UUIDs as 36 lower-case characters.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tovel/core/json_fwd.hpp"
#include "tovel/core/uuid.hpp"

namespace tovel::account {

// A skin as the game services list it. `textureKey` is camel case on the wire.
struct Skin {
  std::string id;
  std::string state;
  std::string texture_key;
  std::string url;
  std::string variant;

  bool operator==(const Skin&) const = default;
};

struct Cape {
  std::string alias;
  std::string id;
  std::string state;
  std::string url;

  bool operator==(const Cape&) const = default;
};

// The game-services profile of a Microsoft account; `uuid` identifies the account.
struct Profile {
  std::string profile_name;
  core::Uuid uuid;
  std::vector<Skin> skins;
  std::vector<Cape> capes;

  bool operator==(const Profile&) const = default;
};

struct MicrosoftAccount {
  std::string refresh_token;
  std::string minecraft_access_token;
  std::uint64_t expires_at = 0;  // Unix seconds
  Profile profile;

  bool operator==(const MicrosoftAccount&) const = default;
};

struct OfflineAccount {
  std::string name;
  core::Uuid uuid;
  std::optional<std::string> skin;

  bool operator==(const OfflineAccount&) const = default;
};

struct ProfileProperty {
  std::string name;
  std::string value;
  std::optional<std::string> signature;

  bool operator==(const ProfileProperty&) const = default;
};

// A player profile of a Yggdrasil server, as its session server describes it.
struct GameProfile {
  core::Uuid id;
  std::string name;
  std::optional<std::vector<ProfileProperty>> properties;

  bool operator==(const GameProfile&) const = default;
};

struct Texture {
  std::string url;
  std::optional<std::map<std::string, std::string>> metadata;

  bool operator==(const Texture&) const = default;
};

// An account on a Yggdrasil-compatible server; `identifier` identifies it in the store.
struct YggdrasilAccount {
  std::string api_root;
  std::string username;
  std::string access_token;
  std::string client_token;
  core::Uuid identifier;
  GameProfile profile;
  std::map<std::string, Texture> textures;
  std::uint64_t added_at = 0;  // milliseconds since the Unix epoch, set by the interface

  bool operator==(const YggdrasilAccount&) const = default;
};

// One account of any kind. Written adjacently tagged: {"type": <kind>, "data": <record>}.
using Account = std::variant<MicrosoftAccount, OfflineAccount, YggdrasilAccount>;

enum class AccountKind { Microsoft, Offline, Yggdrasil };

// "Microsoft", "Offline", "Yggdrasil".
std::string_view account_kind_name(AccountKind kind);
AccountKind account_kind(const Account& account);
// The kind named exactly (letter case counts), or nothing.
std::optional<AccountKind> parse_account_kind(std::string_view text);

// The token handed to the game: the services' token for Microsoft and
// Yggdrasil accounts, a fixed placeholder for offline accounts.
std::string account_access_token(const Account& account);

// ---- JSON readers ---------------------------------------------------------------

core::JsonResult<void> read_value(core::JsonReader& r, Skin& v);
core::JsonResult<void> read_value(core::JsonReader& r, Cape& v);
core::JsonResult<void> read_value(core::JsonReader& r, Profile& v);
core::JsonResult<void> read_value(core::JsonReader& r, MicrosoftAccount& v);
core::JsonResult<void> read_value(core::JsonReader& r, OfflineAccount& v);
core::JsonResult<void> read_value(core::JsonReader& r, ProfileProperty& v);
core::JsonResult<void> read_value(core::JsonReader& r, GameProfile& v);
core::JsonResult<void> read_value(core::JsonReader& r, Texture& v);
core::JsonResult<void> read_value(core::JsonReader& r, YggdrasilAccount& v);
// An object with `type` and `data` in either order, or the array [kind, record].
core::JsonResult<void> read_value(core::JsonReader& r, Account& v);

// ---- JSON writers ---------------------------------------------------------------

void to_json(core::OJson& j, const Skin& v);
void to_json(core::OJson& j, const Cape& v);
void to_json(core::OJson& j, const Profile& v);
void to_json(core::OJson& j, const MicrosoftAccount& v);
void to_json(core::OJson& j, const OfflineAccount& v);
void to_json(core::OJson& j, const ProfileProperty& v);
void to_json(core::OJson& j, const GameProfile& v);
void to_json(core::OJson& j, const Texture& v);
void to_json(core::OJson& j, const YggdrasilAccount& v);
void to_json(core::OJson& j, const Account& v);

}  // namespace tovel::account
