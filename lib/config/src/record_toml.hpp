/*
 * Both directions are driven by for_each_field. For reading, TomlFieldCollector pairs each field
 * with a reader chosen by its type, and read_toml_record runs them; for writing, TomlFieldWriter
 * puts each member straight into a TomlTable. Nested records recurse, through read_toml_fields on
 * one side and through a writer on a child table on the other.
 */
#pragma once
// The TOML form of records that list their fields once (core/record.hpp):
// the configuration records and the account kept as the current account.
//
// Absent optional values are left out; a nested record becomes a table, which
// the emitter puts after the plain keys of its parent; a list of records is an
// array of tables (`[]` when empty); a map is a table of its entries.

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tovel/account/account_fields.hpp"
#include "tovel/config/account_toml.hpp"
#include "tovel/config/config_fields.hpp"
#include "tovel/config/config_toml.hpp"

namespace tovel::config::detail {

// Declared ahead because reader_for calls it for nested records, while its own definition needs
// reader_for.
template <core::Record R>
TomlResult<void> read_toml_fields(const toml::node& n, R& record);

// Chooses the reader at compile time, unwrapping one layer per call:
// std::optional<std::vector<std::string>> goes through toml_optional, then toml_list, then
// toml_reader<std::string>.
template <class T>
TomlReader<T> reader_for() {
  // Must come before the general optional branch, which would match this type too and choose a
  // reader without the deserialize_account call.
  if constexpr (std::same_as<T, std::optional<account::Account>>) {
    return [](const toml::node& n, T& out) -> TomlResult<void> {
      auto account = deserialize_account(n);
      if (!account) return std::unexpected(account.error());
      out = std::move(*account);
      return {};
    };
  } else if constexpr (is_std_optional<T>::value) {
    return toml_optional(reader_for<typename T::value_type>());
  } else if constexpr (core::is_vector_v<T>) {
    return toml_list(reader_for<typename T::value_type>());
  } else if constexpr (core::is_string_map_v<T>) {
    return toml_map(reader_for<typename T::mapped_type>());
  } else if constexpr (core::Record<T>) {
    return [](const toml::node& n, T& out) { return read_toml_fields(n, out); };
  } else {
    return toml_reader<T>();
  }
}

// Missing settles what the absence of an ordinary field means: with KeepDefaults it is collected
// by toml_field_or_default, otherwise by toml_field.
template <core::MissingKeys Missing>
struct TomlFieldCollector {
  std::vector<TomlField>& fields;

  template <class T>
  void operator()(std::string_view name, T& member) {
    if constexpr (Missing == core::MissingKeys::KeepDefaults) {
      fields.push_back(toml_field_or_default(name, member, reader_for<T>()));
    } else {
      fields.push_back(toml_field(name, member, reader_for<T>()));
    }
  }
  // Ignores Missing, so a field listed as required is not given a default even in a record that
  // keeps defaults.
  template <class T>
  void required(std::string_view name, T& member) {
    fields.push_back(toml_field(name, member, reader_for<T>()));
  }
};

template <core::Record R>
TomlResult<void> read_toml_fields(const toml::node& n, R& record) {
  std::vector<TomlField> fields;
  // The rule for missing keys comes from R itself, so a nested record follows its own and not that
  // of its parent.
  for_each_field(record, TomlFieldCollector<core::record_missing_keys<R>>{fields});
  return read_toml_record(n, core::record_name<R>, std::move(fields));
}

struct TomlFieldWriter {
  TomlTable& t;

  void operator()(std::string_view name, bool v) { t.set_bool(std::string(name), v); }
  // bool models std::unsigned_integral as well; the constraint leaves it to the overload above.
  template <std::unsigned_integral U>
  requires(!std::same_as<U, bool>) void operator()(std::string_view name, U v) { t.set_uint(std::string(name), v); }
  void operator()(std::string_view name, const std::string& v) { t.set_string(std::string(name), v); }
  void operator()(std::string_view name, const core::Uuid& v) { t.set_string(std::string(name), v.hyphenated()); }
  void operator()(std::string_view name, const std::vector<std::string>& v) { t.set_strings(std::string(name), v); }
  void operator()(std::string_view name, GcType v) { t.set_string(std::string(name), serialize_gc_type_toml(v)); }
  void operator()(std::string_view name, UpdateChannel v) {
    t.set_string(std::string(name), std::string(update_channel_name(v)));
  }
  // Counterpart of the account branch in reader_for: the account's own serializer fills the child
  // table, not the field list.
  void operator()(std::string_view name, const account::Account& v) {
    serialize_account_toml(t.table(std::string(name)), v);
  }
  template <class T>
  void operator()(std::string_view name, const std::optional<T>& v) {
    // The inner value goes through overload choice again, so an optional account or record still
    // gets its table.
    if (v) (*this)(name, *v);
  }
  template <core::Record R>
  void operator()(std::string_view name, const R& record) {
    for_each_field(record, TomlFieldWriter{t.table(std::string(name))});
  }
  template <core::Record R>
  void operator()(std::string_view name, const std::vector<R>& list) {
    // Called before the loop because an empty list adds no tables, and this call alone then leaves
    // the key behind.
    auto& tables = t.array_of_tables(std::string(name));
    for (const auto& record : list) for_each_field(record, TomlFieldWriter{tables.emplace_back()});
  }
  template <class T>
  void operator()(std::string_view name, const std::map<std::string, T>& map) {
    // Map keys take the place of field names: an entry "a" = "x" in a map named "m" becomes a =
    // "x" in table m. Entries are written in key order, as std::map iterates.
    TomlFieldWriter entries{t.table(std::string(name))};
    for (const auto& [key, value] : map) entries(key, value);
  }
  template <class T>
  void required(std::string_view name, const T& v) {
    (*this)(name, v);
  }
};

}  // namespace tovel::config::detail
