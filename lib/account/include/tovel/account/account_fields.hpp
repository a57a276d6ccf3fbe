/*
 * Maps the account records to their keys through templates that hand each key and a reference to
 * its member to a visitor `v`, so the lists themselves know nothing of JSON or TOML. Nested
 * records such as the profile inside an account are passed whole, and the visitor has to descend
 * into them through their own list. Sign-in events use `for_each_variant` instead, because their
 * job decides whether a payload follows. The registrations at the end, in `tovel::core`, set how
 * missing keys are treated.
 */
#pragma once
// The one list of fields of each account record, in declaration order. The
// JSON form (account.cpp) and the TOML form of the current account in
// config.toml both walk these lists; every key is required unless its field is
// a std::optional.

#include "tovel/account/account.hpp"
#include "tovel/account/account_list.hpp"
#include "tovel/account/login_event.hpp"
#include "tovel/core/record.hpp"

namespace tovel::account {

using core::RecordOf;

// `C` is deduced with its constness, so one list can serve a const record being written and a
// mutable one being filled. The visitor is called as an lvalue for each field and may keep state
// between calls.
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
  // Absent and empty differ here: no value is written as null, an empty vector as an empty list.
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
  // Milliseconds, while `expires_at` of a Microsoft account counts seconds: the same moment is
  // 1700000000000 here and 1700000000 there.
  v("added_at", c.added_at);
}

template <RecordOf<Accounts> C, class V>
void for_each_field(C& c, V&& v) {
  v("microsoft", c.microsoft);
  v("offline", c.offline);
  v("yggdrasil", c.yggdrasil);
}

template <RecordOf<WaitingProgress> C, class V>
void for_each_field(C& c, V&& v) {
  v("user_code", c.user_code);
  v("verification_uri", c.verification_uri);
  v("expires_in", c.expires_in);
  v("interval", c.interval);
}

void to_json(core::OJson& j, const WaitingProgress& v);

// A sign-in step is written as its name; only the wait for the player carries
// the code to enter.
template <RecordOf<LoginEvent> C, class V>
void for_each_variant(C& c, V&& v) {
  // Each `LoginJob` value has one line below; a new step needs its line here as well as its entry
  // in `kLoginJobNames`.
  v.keys("job", c.job, "progress");
  v.bare(LoginJob::Prepare);
  v.bare(LoginJob::RequestDeviceCode);
  // `progress` is a plain member that exists for every job, so naming it only here keeps its empty
  // defaults out of the other steps.
  v.carrying(LoginJob::WaitingForAuthorization, c.progress);
  v.bare(LoginJob::RedeemAccessToken);
  v.bare(LoginJob::XboxAuthenticate);
  v.bare(LoginJob::XstsAuthenticate);
  v.bare(LoginJob::MinecraftAuthenticate);
  v.bare(LoginJob::GetProfile);
  v.bare(LoginJob::SaveAccount);
}

}  // namespace tovel::account

namespace tovel::core {

// With `Refused`, a stored skin lacking `variant` fails to read instead of yielding an empty
// string.
TOVEL_RECORD(account, Skin, MissingKeys::Refused)
TOVEL_RECORD(account, Cape, MissingKeys::Refused)
TOVEL_RECORD(account, Profile, MissingKeys::Refused)
TOVEL_RECORD(account, MicrosoftAccount, MissingKeys::Refused)
TOVEL_RECORD(account, OfflineAccount, MissingKeys::Refused)
TOVEL_RECORD(account, ProfileProperty, MissingKeys::Refused)
TOVEL_RECORD(account, GameProfile, MissingKeys::Refused)
TOVEL_RECORD(account, Texture, MissingKeys::Refused)
TOVEL_RECORD(account, YggdrasilAccount, MissingKeys::Refused)
TOVEL_RECORD(account, Accounts, MissingKeys::Refused)
TOVEL_RECORD(account, WaitingProgress, MissingKeys::Refused)
TOVEL_RECORD(account, LoginEvent, MissingKeys::Refused)

}  // namespace tovel::core
