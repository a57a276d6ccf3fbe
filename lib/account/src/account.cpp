#include "tovel/account/account.hpp"

#include <fmt/format.h>

namespace tovel::account {

using core::field;
using core::JsonKind;
using core::JsonReader;
using core::JsonResult;
using core::OJson;
using core::read_record;

std::string_view account_kind_name(AccountKind kind) {
  switch (kind) {
    case AccountKind::Microsoft: return "Microsoft";
    case AccountKind::Offline: return "Offline";
    case AccountKind::Yggdrasil: return "Yggdrasil";
  }
  return "Offline";
}

AccountKind account_kind(const Account& account) { return static_cast<AccountKind>(account.index()); }

std::optional<AccountKind> parse_account_kind(std::string_view text) {
  for (auto kind : {AccountKind::Microsoft, AccountKind::Offline, AccountKind::Yggdrasil}) {
    if (account_kind_name(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string account_access_token(const Account& account) {
  // The game insists on some token; offline accounts have none, so every
  // one of them hands over the same placeholder.
  struct Visitor {
    std::string operator()(const MicrosoftAccount& a) const { return a.minecraft_access_token; }
    std::string operator()(const OfflineAccount&) const { return "802367"; }
    std::string operator()(const YggdrasilAccount& a) const { return a.access_token; }
  };
  return std::visit(Visitor{}, account);
}

// ---- readers ----------------------------------------------------------------------

JsonResult<void> read_value(JsonReader& r, Skin& v) {
  return read_record(r, "Skin",
                     {field("id", v.id), field("state", v.state), field("textureKey", v.texture_key),
                      field("url", v.url), field("variant", v.variant)});
}

JsonResult<void> read_value(JsonReader& r, Cape& v) {
  return read_record(r, "Cape",
                     {field("alias", v.alias), field("id", v.id), field("state", v.state), field("url", v.url)});
}

JsonResult<void> read_value(JsonReader& r, Profile& v) {
  return read_record(r, "Profile",
                     {field("profile_name", v.profile_name), field("uuid", v.uuid), field("skins", v.skins),
                      field("capes", v.capes)});
}

JsonResult<void> read_value(JsonReader& r, MicrosoftAccount& v) {
  return read_record(r, "MicrosoftAccount",
                     {field("refresh_token", v.refresh_token),
                      field("minecraft_access_token", v.minecraft_access_token),
                      field("expires_at", v.expires_at), field("profile", v.profile)});
}

JsonResult<void> read_value(JsonReader& r, OfflineAccount& v) {
  return read_record(r, "OfflineAccount", {field("name", v.name), field("uuid", v.uuid), field("skin", v.skin)});
}

JsonResult<void> read_value(JsonReader& r, ProfileProperty& v) {
  return read_record(r, "ProfileProperty",
                     {field("name", v.name), field("value", v.value), field("signature", v.signature)});
}

JsonResult<void> read_value(JsonReader& r, GameProfile& v) {
  return read_record(r, "GameProfile",
                     {field("id", v.id), field("name", v.name), field("properties", v.properties)});
}

JsonResult<void> read_value(JsonReader& r, Texture& v) {
  return read_record(r, "Texture", {field("url", v.url), field("metadata", v.metadata)});
}

JsonResult<void> read_value(JsonReader& r, YggdrasilAccount& v) {
  return read_record(r, "YggdrasilAccount",
                     {field("api_root", v.api_root), field("username", v.username),
                      field("access_token", v.access_token), field("client_token", v.client_token),
                      field("identifier", v.identifier), field("profile", v.profile),
                      field("textures", v.textures), field("added_at", v.added_at)});
}

namespace {

constexpr std::string_view kAccountExpected = "adjacently tagged enum Account";

JsonResult<AccountKind> read_kind(JsonReader& r) {
  if (auto next = r.peek(); !next) return std::unexpected(next.error());
  JsonReader at_value = r;
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto kind = parse_account_kind(*text);
  if (!kind) {
    return std::unexpected(at_value.error(
        fmt::format("unknown variant `{}`, expected one of `Microsoft`, `Offline`, `Yggdrasil`", *text)));
  }
  return *kind;
}

JsonResult<void> read_data(JsonReader& r, AccountKind kind, Account& out) {
  switch (kind) {
    case AccountKind::Microsoft: {
      MicrosoftAccount a;
      if (auto e = read_value(r, a); !e) return e;
      out = std::move(a);
      return {};
    }
    case AccountKind::Offline: {
      OfflineAccount a;
      if (auto e = read_value(r, a); !e) return e;
      out = std::move(a);
      return {};
    }
    case AccountKind::Yggdrasil: {
      YggdrasilAccount a;
      if (auto e = read_value(r, a); !e) return e;
      out = std::move(a);
      return {};
    }
  }
  return {};
}

JsonResult<void> read_account_object(JsonReader& r, Account& out) {
  if (auto e = r.begin_object(); !e) return e;
  std::optional<AccountKind> kind;
  bool have_data = false;
  // `data` may come before `type`: a copy of the reader stays at its value
  // until the kind is known, so its errors still point into the original text.
  std::optional<JsonReader> pending;
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key == "type") {
      if (kind) return std::unexpected(r.error("duplicate field `type`"));
      auto k = read_kind(r);
      if (!k) return std::unexpected(k.error());
      kind = *k;
      if (pending) {
        if (auto e = read_data(*pending, *kind, out); !e) return e;
        pending.reset();
      }
    } else if (**key == "data") {
      if (have_data) return std::unexpected(r.error("duplicate field `data`"));
      have_data = true;
      if (kind) {
        if (auto e = read_data(r, *kind, out); !e) return e;
      } else {
        pending.emplace(r);
        if (auto e = r.skip_value(); !e) return e;
      }
    } else {
      if (auto e = r.skip_value(); !e) return e;
    }
  }
  if (!kind) return std::unexpected(r.error("missing field `type`"));
  if (!have_data) return std::unexpected(r.error("missing field `data`"));
  return {};
}

JsonResult<void> read_account_array(JsonReader& r, Account& out) {
  if (auto e = r.begin_array(); !e) return e;
  auto too_short = [&](std::size_t n) {
    return std::unexpected(r.error(fmt::format("invalid length {}, expected {}", n, kAccountExpected)));
  };
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return too_short(0);
  auto kind = read_kind(r);
  if (!kind) return std::unexpected(kind.error());
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return too_short(1);
  if (auto e = read_data(r, *kind, out); !e) return e;
  std::size_t count = 2;
  while (true) {
    more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    ++count;
    if (auto e = r.skip_value(); !e) return e;
  }
  if (count > 2) {
    return std::unexpected(r.error(fmt::format("invalid length {}, expected fewer elements in array", count)));
  }
  return {};
}

}  // namespace

JsonResult<void> read_value(JsonReader& r, Account& v) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Object) return read_account_object(r, v);
  if (*kind == JsonKind::Array) return read_account_array(r, v);
  return std::unexpected(r.invalid_type(kAccountExpected));
}

// ---- writers ----------------------------------------------------------------------

void to_json(OJson& j, const Skin& v) {
  j = OJson::object();
  j["id"] = v.id;
  j["state"] = v.state;
  j["textureKey"] = v.texture_key;
  j["url"] = v.url;
  j["variant"] = v.variant;
}

void to_json(OJson& j, const Cape& v) {
  j = OJson::object();
  j["alias"] = v.alias;
  j["id"] = v.id;
  j["state"] = v.state;
  j["url"] = v.url;
}

void to_json(OJson& j, const Profile& v) {
  j = OJson::object();
  j["profile_name"] = v.profile_name;
  j["uuid"] = v.uuid;
  j["skins"] = v.skins;
  j["capes"] = v.capes;
}

void to_json(OJson& j, const MicrosoftAccount& v) {
  j = OJson::object();
  j["refresh_token"] = v.refresh_token;
  j["minecraft_access_token"] = v.minecraft_access_token;
  j["expires_at"] = v.expires_at;
  j["profile"] = v.profile;
}

void to_json(OJson& j, const OfflineAccount& v) {
  j = OJson::object();
  j["name"] = v.name;
  j["uuid"] = v.uuid;
  j["skin"] = v.skin;
}

void to_json(OJson& j, const ProfileProperty& v) {
  j = OJson::object();
  j["name"] = v.name;
  j["value"] = v.value;
  j["signature"] = v.signature;
}

void to_json(OJson& j, const GameProfile& v) {
  j = OJson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["properties"] = v.properties;
}

void to_json(OJson& j, const Texture& v) {
  j = OJson::object();
  j["url"] = v.url;
  j["metadata"] = v.metadata;
}

void to_json(OJson& j, const YggdrasilAccount& v) {
  j = OJson::object();
  j["api_root"] = v.api_root;
  j["username"] = v.username;
  j["access_token"] = v.access_token;
  j["client_token"] = v.client_token;
  j["identifier"] = v.identifier;
  j["profile"] = v.profile;
  j["textures"] = v.textures;
  j["added_at"] = v.added_at;
}

void to_json(OJson& j, const Account& v) {
  j = OJson::object();
  j["type"] = std::string(account_kind_name(account_kind(v)));
  std::visit([&j](const auto& record) { j["data"] = record; }, v);
}

}  // namespace tovel::account
