#pragma once
// The one list of fields of each account record, in declaration order. The
// JSON form (account.cpp) and the TOML form of the current account in
// config.toml both walk these lists; every key is required unless its field is
// a std::optional.

#include "tovel/account/account.hpp"
#include "tovel/core/record.hpp"

namespace tovel::account {

using core::RecordOf;

template <RecordOf<Skin> C, class V>
void for_each_field(C& c, V&& v) {
  v("id", c.id);
  v("state", c.state);
  v("textureKey", c.texture_key);
  v("url", c.url);
  v("variant", c.variant);
}

template <RecordOf<Cape> C, class V>
void for_each_field(C& c, V&& v) {
  v("alias", c.alias);
  v("id", c.id);
  v("state", c.state);
  v("url", c.url);
}

template <RecordOf<Profile> C, class V>
void for_each_field(C& c, V&& v) {
  v("profile_name", c.profile_name);
  v("uuid", c.uuid);
  v("skins", c.skins);
  v("capes", c.capes);
}

template <RecordOf<MicrosoftAccount> C, class V>
void for_each_field(C& c, V&& v) {
  v("refresh_token", c.refresh_token);
  v("minecraft_access_token", c.minecraft_access_token);
  v("expires_at", c.expires_at);
  v("profile", c.profile);
}

template <RecordOf<OfflineAccount> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("uuid", c.uuid);
  v("skin", c.skin);
}

template <RecordOf<ProfileProperty> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("value", c.value);
  v("signature", c.signature);
}

template <RecordOf<GameProfile> C, class V>
void for_each_field(C& c, V&& v) {
  v("id", c.id);
  v("name", c.name);
  v("properties", c.properties);
}

template <RecordOf<Texture> C, class V>
void for_each_field(C& c, V&& v) {
  v("url", c.url);
  v("metadata", c.metadata);
}

template <RecordOf<YggdrasilAccount> C, class V>
void for_each_field(C& c, V&& v) {
  v("api_root", c.api_root);
  v("username", c.username);
  v("access_token", c.access_token);
  v("client_token", c.client_token);
  v("identifier", c.identifier);
  v("profile", c.profile);
  v("textures", c.textures);
  v("added_at", c.added_at);
}

}  // namespace tovel::account

namespace tovel::core {

#define TOVEL_ACCOUNT_RECORD(R)                                  \
  template <>                                                    \
  struct RecordTraits<account::R> {                              \
    static constexpr std::string_view name = #R;                 \
    static constexpr MissingKeys missing = MissingKeys::Refused; \
  };
TOVEL_ACCOUNT_RECORD(Skin)
TOVEL_ACCOUNT_RECORD(Cape)
TOVEL_ACCOUNT_RECORD(Profile)
TOVEL_ACCOUNT_RECORD(MicrosoftAccount)
TOVEL_ACCOUNT_RECORD(OfflineAccount)
TOVEL_ACCOUNT_RECORD(ProfileProperty)
TOVEL_ACCOUNT_RECORD(GameProfile)
TOVEL_ACCOUNT_RECORD(Texture)
TOVEL_ACCOUNT_RECORD(YggdrasilAccount)
#undef TOVEL_ACCOUNT_RECORD

}  // namespace tovel::core
