/*
 * Converts an account between its TOML form and the Account variant, as a kind under `type` beside
 * that kind's record under `data`. Reading settles the kind first, since the kind decides which
 * record type the data is read into; a two-element array of kind and data is accepted as well as
 * the table. Writing produces the table form only. Failures travel back as TomlReadError values
 * placed at the node concerned.
 */
#include "tovel/config/account_toml.hpp"
#include "tovel/core/error.hpp"

#include <fmt/format.h>

#include "record_toml.hpp"

namespace tovel::config {

using namespace tovel::account;

namespace {

constexpr std::string_view kKinds = "expected one of `Microsoft`, `Offline`, `Yggdrasil`";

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
TomlResult<Account> read_record_as(const toml::node& n) {
  A record;
  if (auto e = detail::read_toml_fields(n, record); !e) return std::unexpected(e.error());
  return record;
}

TomlResult<Account> read_data(AccountKind kind, const toml::node& n) {
  switch (kind) {
    case AccountKind::Microsoft:
      return read_record_as<MicrosoftAccount>(n);
    case AccountKind::Offline:
      return read_record_as<OfflineAccount>(n);
    case AccountKind::Yggdrasil:
      return read_record_as<YggdrasilAccount>(n);
  }
  return std::unexpected(toml_error(n, "unknown account kind"));
}

}  // namespace

// The kind is read before `data` is looked up, so an unknown kind is reported even when `data` is
// missing too.
TomlResult<Account> deserialize_account(const toml::node& value) {
  if (const auto* array = value.as_array()) {
    if (array->size() != 2) {
      return std::unexpected(
          toml_error(value, fmt::format("invalid length {}, expected adjacently tagged enum Account", array->size())));
    }
    auto kind = read_kind(*array->get(0));
    TOVEL_TRY(kind);
    return read_data(*kind, *array->get(1));
  }
  const auto* table = value.as_table();
  if (!table) return std::unexpected(toml_invalid_type(value, "adjacently tagged enum Account"));
  const toml::node* type = table->get("type");
  if (!type) return std::unexpected(toml_error(value, "missing field `type`"));
  auto kind = read_kind(*type);
  TOVEL_TRY(kind);
  const toml::node* data = table->get("data");
  if (!data) return std::unexpected(toml_error(value, "missing field `data`"));
  return read_data(*kind, *data);
}

// The visitor sees the concrete record type, so the fields written under `data` are those of the
// kind just named in `type`.
void serialize_account_toml(TomlTable& current_account, const Account& account) {
  current_account.set_string("type", std::string(account_kind_name(account_kind(account))));
  std::visit(
      [&](const auto& record) { for_each_field(record, detail::TomlFieldWriter{current_account.table("data")}); },
      account);
}

}  // namespace tovel::config
