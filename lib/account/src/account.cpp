/*
 * Converts the account variant to and from its tagged JSON form and answers simple questions about
 * it, such as its kind and its access token. Reading starts in read_value, which looks at the next
 * token and hands over to the object or the array reader; both get the kind through read_kind and
 * then let read_data parse the matching record. Writing produces only the object form, with `type`
 * and `data`. The kind names are shared by both directions, so they are part of the data format.
 */
#include "tovel/account/account.hpp"

#include <fmt/format.h>

#include "tovel/account/account_fields.hpp"
#include "tovel/core/error.hpp"

namespace tovel::account {

using core::JsonKind;
using core::JsonReader;
using core::JsonResult;
using core::OJson;

// These names are written as `type` and compared by parse_account_kind, so changing one makes
// documents written earlier unreadable.
std::string_view account_kind_name(AccountKind kind) {
  switch (kind) {
    case AccountKind::Microsoft:
      return "Microsoft";
    case AccountKind::Offline:
      return "Offline";
    case AccountKind::Yggdrasil:
      return "Yggdrasil";
  }
  return "Offline";
}

// The cast holds only while the alternatives of Account stand in the same order as the enumerators
// of AccountKind; reorder both together.
AccountKind account_kind(const Account& account) { return static_cast<AccountKind>(account.index()); }

// The match is exact and case-sensitive: "Offline" is found, "offline" gives nullopt. A new kind
// must be added to this list as well, or its own written name is refused on reading.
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

TOVEL_RECORD_JSON(Skin)
TOVEL_RECORD_JSON(Cape)
TOVEL_RECORD_JSON(Profile)
TOVEL_RECORD_JSON(MicrosoftAccount)
TOVEL_RECORD_JSON(OfflineAccount)
TOVEL_RECORD_JSON(ProfileProperty)
TOVEL_RECORD_JSON(GameProfile)
TOVEL_RECORD_JSON(Texture)
TOVEL_RECORD_JSON(YggdrasilAccount)

namespace {

constexpr std::string_view kAccountExpected = "adjacently tagged enum Account";

JsonResult<AccountKind> read_kind(JsonReader& r) {
  if (auto next = r.peek(); !next) return std::unexpected(next.error());
  // read_string moves r past the text, so this copy lets an unknown name be reported at the value
  // itself.
  JsonReader at_value = r;
  auto text = r.read_string();
  TOVEL_TRY(text);
  auto kind = parse_account_kind(*text);
  if (!kind) {
    return std::unexpected(at_value.error(
        fmt::format("unknown variant `{}`, expected one of `Microsoft`, `Offline`, `Yggdrasil`", *text)));
  }
  return *kind;
}

// The record is read into a local and moved to `out` only on success, so a record that fails to
// parse leaves `out` as it was.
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

// Takes the two fields in either order and skips unknown keys. For {"data": {...}, "type":
// "Offline"} the data is first parked and skipped, then parsed as an OfflineAccount once `type`
// has been read.
JsonResult<void> read_account_object(JsonReader& r, Account& out) {
  if (auto e = r.begin_object(); !e) return e;
  std::optional<AccountKind> kind;
  bool have_data = false;
  // `data` may come before `type`: a copy of the reader stays at its value
  // until the kind is known, so its errors still point into the original text.
  std::optional<JsonReader> pending;
  while (true) {
    auto key = r.next_key();
    TOVEL_TRY(key);
    if (!*key) break;
    if (**key == "type") {
      if (kind) return std::unexpected(r.error("duplicate field `type`"));
      auto k = read_kind(r);
      TOVEL_TRY(k);
      kind = *k;
      if (pending) {
        if (auto e = read_data(*pending, *kind, out); !e) return e;
        pending.reset();
      }
    } else if (**key == "data") {
      if (have_data) return std::unexpected(r.error("duplicate field `data`"));
      // Set even when the value is only parked, so a second `data` is refused whether or not the
      // kind is known yet.
      have_data = true;
      if (kind) {
        if (auto e = read_data(r, *kind, out); !e) return e;
      } else {
        // The copy must be made before skip_value moves r on; r then continues with the next key.
        pending.emplace(r);
        if (auto e = r.skip_value(); !e) return e;
      }
    } else {
      if (auto e = r.skip_value(); !e) return e;
    }
  }
  // An empty object lacks both fields and is reported for `type`, as that is tested first.
  if (!kind) return std::unexpected(r.error("missing field `type`"));
  if (!have_data) return std::unexpected(r.error("missing field `data`"));
  return {};
}

// The short form ["Offline", {...}]: the order is fixed here, since the kind must be known before
// the data is parsed. [] fails with length 0, ["Offline"] with length 1.
JsonResult<void> read_account_array(JsonReader& r, Account& out) {
  if (auto e = r.begin_array(); !e) return e;
  auto too_short = [&](std::size_t n) {
    return std::unexpected(r.error(fmt::format("invalid length {}, expected {}", n, kAccountExpected)));
  };
  auto more = r.next_element();
  TOVEL_TRY(more);
  if (!*more) return too_short(0);
  auto kind = read_kind(r);
  TOVEL_TRY(kind);
  more = r.next_element();
  TOVEL_TRY(more);
  if (!*more) return too_short(1);
  if (auto e = read_data(r, *kind, out); !e) return e;
  std::size_t count = 2;
  while (true) {
    more = r.next_element();
    TOVEL_TRY(more);
    if (!*more) break;
    // Extra elements are counted to the end so the error can name the real length, 4 for two
    // extras. By then `out` already holds the parsed account, so callers must not use it after a
    // failure.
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
  TOVEL_TRY(kind);
  if (*kind == JsonKind::Object) return read_account_object(r, v);
  if (*kind == JsonKind::Array) return read_account_array(r, v);
  return std::unexpected(r.invalid_type(kAccountExpected));
}

// ---- writers ----------------------------------------------------------------------

void to_json(OJson& j, const Account& v) {
  j = OJson::object();
  j["type"] = std::string(account_kind_name(account_kind(v)));
  // The generic lambda sees the concrete record type, so each record is written by its own
  // to_json.
  std::visit([&j](const auto& record) { j["data"] = record; }, v);
}

}  // namespace tovel::account
