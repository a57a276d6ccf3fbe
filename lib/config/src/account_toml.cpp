#include "tovel/config/account_toml.hpp"

#include <fmt/format.h>

namespace tovel::config {

using namespace tovel::account;

namespace {

constexpr std::string_view kKinds = "expected one of `Microsoft`, `Offline`, `Yggdrasil`";

TomlReader<std::string> text() { return toml_reader<std::string>(); }
TomlReader<core::Uuid> uuid() { return toml_reader<core::Uuid>(); }
TomlReader<std::uint64_t> u64() { return toml_reader<std::uint64_t>(); }

TomlResult<void> read_skin(const toml::node& n, Skin& v) {
  return read_toml_record(n, "Skin",
                          {toml_field("id", v.id, text()), toml_field("state", v.state, text()),
                           toml_field("textureKey", v.texture_key, text()), toml_field("url", v.url, text()),
                           toml_field("variant", v.variant, text())});
}

TomlResult<void> read_cape(const toml::node& n, Cape& v) {
  return read_toml_record(n, "Cape",
                          {toml_field("alias", v.alias, text()), toml_field("id", v.id, text()),
                           toml_field("state", v.state, text()), toml_field("url", v.url, text())});
}

TomlResult<void> read_profile(const toml::node& n, Profile& v) {
  return read_toml_record(n, "Profile",
                          {toml_field("profile_name", v.profile_name, text()), toml_field("uuid", v.uuid, uuid()),
                           toml_field("skins", v.skins, toml_list<Skin>(read_skin)),
                           toml_field("capes", v.capes, toml_list<Cape>(read_cape))});
}

TomlResult<void> read_microsoft(const toml::node& n, MicrosoftAccount& v) {
  return read_toml_record(n, "MicrosoftAccount",
                          {toml_field("refresh_token", v.refresh_token, text()),
                           toml_field("minecraft_access_token", v.minecraft_access_token, text()),
                           toml_field("expires_at", v.expires_at, u64()),
                           toml_field("profile", v.profile, TomlReader<Profile>(read_profile))});
}

TomlResult<void> read_offline(const toml::node& n, OfflineAccount& v) {
  return read_toml_record(n, "OfflineAccount",
                          {toml_field("name", v.name, text()), toml_field("uuid", v.uuid, uuid()),
                           toml_field("skin", v.skin, toml_optional(text()))});
}

TomlResult<void> read_property(const toml::node& n, ProfileProperty& v) {
  return read_toml_record(n, "ProfileProperty",
                          {toml_field("name", v.name, text()), toml_field("value", v.value, text()),
                           toml_field("signature", v.signature, toml_optional(text()))});
}

TomlResult<void> read_game_profile(const toml::node& n, GameProfile& v) {
  return read_toml_record(
      n, "GameProfile",
      {toml_field("id", v.id, uuid()), toml_field("name", v.name, text()),
       toml_field("properties", v.properties, toml_optional(toml_list<ProfileProperty>(read_property)))});
}

TomlResult<void> read_texture(const toml::node& n, Texture& v) {
  return read_toml_record(n, "Texture",
                          {toml_field("url", v.url, text()),
                           toml_field("metadata", v.metadata, toml_optional(toml_map(text())))});
}

TomlResult<void> read_yggdrasil(const toml::node& n, YggdrasilAccount& v) {
  return read_toml_record(n, "YggdrasilAccount",
                          {toml_field("api_root", v.api_root, text()), toml_field("username", v.username, text()),
                           toml_field("access_token", v.access_token, text()),
                           toml_field("client_token", v.client_token, text()),
                           toml_field("identifier", v.identifier, uuid()),
                           toml_field("profile", v.profile, TomlReader<GameProfile>(read_game_profile)),
                           toml_field("textures", v.textures, toml_map<Texture>(read_texture)),
                           toml_field("added_at", v.added_at, u64())});
}

// The kind is a name, or (the generic form of a variant without data) a table
// holding only that name, whose value is empty.
TomlResult<AccountKind> read_kind(const toml::node& n) {
  std::string name;
  if (const auto* s = n.as_string()) {
    name = s->get();
  } else if (const auto* t = n.as_table(); t && t->size() == 1) {
    auto entry = t->begin();
    const auto& key = entry->first;
    const auto& value = entry->second;
    bool empty = (value.is_table() && value.as_table()->empty()) || (value.is_array() && value.as_array()->empty());
    if (!empty) return std::unexpected(toml_invalid_type(value, "unit variant"));
    name = key.str();
  } else {
    return std::unexpected(toml_invalid_type(n, "variant identifier"));
  }
  auto kind = parse_account_kind(name);
  if (!kind) return std::unexpected(toml_error(n, fmt::format("unknown variant `{}`, {}", name, kKinds)));
  return *kind;
}

template <class A>
TomlResult<Account> read_record_as(const toml::node& n, TomlResult<void> (*read)(const toml::node&, A&)) {
  A record;
  if (auto e = read(n, record); !e) return std::unexpected(e.error());
  return record;
}

TomlResult<Account> read_data(AccountKind kind, const toml::node& n) {
  switch (kind) {
    case AccountKind::Microsoft: return read_record_as(n, read_microsoft);
    case AccountKind::Offline: return read_record_as(n, read_offline);
    case AccountKind::Yggdrasil: return read_record_as(n, read_yggdrasil);
  }
  return std::unexpected(toml_error(n, "unknown account kind"));
}

void write_profile(TomlTable& t, const Profile& p) {
  t.set_string("profile_name", p.profile_name);
  t.set_string("uuid", p.uuid.hyphenated());
  auto& skins = t.array_of_tables("skins");
  for (const auto& s : p.skins) {
    auto& e = skins.emplace_back();
    e.set_string("id", s.id);
    e.set_string("state", s.state);
    e.set_string("textureKey", s.texture_key);
    e.set_string("url", s.url);
    e.set_string("variant", s.variant);
  }
  auto& capes = t.array_of_tables("capes");
  for (const auto& c : p.capes) {
    auto& e = capes.emplace_back();
    e.set_string("alias", c.alias);
    e.set_string("id", c.id);
    e.set_string("state", c.state);
    e.set_string("url", c.url);
  }
}

void write_game_profile(TomlTable& t, const GameProfile& p) {
  t.set_string("id", p.id.hyphenated());
  t.set_string("name", p.name);
  if (!p.properties) return;
  auto& list = t.array_of_tables("properties");
  for (const auto& prop : *p.properties) {
    auto& e = list.emplace_back();
    e.set_string("name", prop.name);
    e.set_string("value", prop.value);
    if (prop.signature) e.set_string("signature", *prop.signature);
  }
}

struct DataWriter {
  TomlTable& t;

  void operator()(const MicrosoftAccount& a) const {
    t.set_string("refresh_token", a.refresh_token);
    t.set_string("minecraft_access_token", a.minecraft_access_token);
    t.set_uint("expires_at", a.expires_at);
    write_profile(t.table("profile"), a.profile);
  }

  void operator()(const OfflineAccount& a) const {
    t.set_string("name", a.name);
    t.set_string("uuid", a.uuid.hyphenated());
    if (a.skin) t.set_string("skin", *a.skin);
  }

  void operator()(const YggdrasilAccount& a) const {
    t.set_string("api_root", a.api_root);
    t.set_string("username", a.username);
    t.set_string("access_token", a.access_token);
    t.set_string("client_token", a.client_token);
    t.set_string("identifier", a.identifier.hyphenated());
    write_game_profile(t.table("profile"), a.profile);
    auto& textures = t.table("textures");
    for (const auto& [name, texture] : a.textures) {
      auto& entry = textures.table(name);
      entry.set_string("url", texture.url);
      if (texture.metadata) {
        auto& metadata = entry.table("metadata");
        for (const auto& [key, value] : *texture.metadata) metadata.set_string(key, value);
      }
    }
    t.set_uint("added_at", a.added_at);
  }
};

}  // namespace

TomlResult<Account> deserialize_account(const toml::node& value) {
  if (const auto* array = value.as_array()) {
    if (array->size() != 2) {
      return std::unexpected(
          toml_error(value, fmt::format("invalid length {}, expected adjacently tagged enum Account", array->size())));
    }
    auto kind = read_kind(*array->get(0));
    if (!kind) return std::unexpected(kind.error());
    return read_data(*kind, *array->get(1));
  }
  const auto* table = value.as_table();
  if (!table) return std::unexpected(toml_invalid_type(value, "adjacently tagged enum Account"));
  const toml::node* type = table->get("type");
  if (!type) return std::unexpected(toml_error(value, "missing field `type`"));
  auto kind = read_kind(*type);
  if (!kind) return std::unexpected(kind.error());
  const toml::node* data = table->get("data");
  if (!data) return std::unexpected(toml_error(value, "missing field `data`"));
  return read_data(*kind, *data);
}

void serialize_account_toml(TomlTable& current_account, const Account& account) {
  current_account.set_string("type", std::string(account_kind_name(account_kind(account))));
  std::visit(DataWriter{current_account.table("data")}, account);
}

}  // namespace tovel::config
