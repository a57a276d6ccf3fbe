/*
 * Reads and writes an instance config as TOML, using for_each_field as the one list of fields for
 * both directions. Reading first collects a reader for each field and then runs them against the
 * node; writing walks the fields straight into a table tree that is emitted at the end. Nested
 * records repeat the same walk one level down.
 */
#include <concepts>

#include "tovel/config/config_toml.hpp"
#include "tovel/core/error.hpp"
#include "tovel/instance/instance.hpp"
#include "tovel/instance/instance_fields.hpp"

namespace tovel::instance {

using config::TomlReader;
using config::TomlResult;
using config::TomlTable;

// Found by argument-dependent lookup from the record readers below.
TomlResult<void> read_toml(const toml::node& n, ModLoaderType& out);
TomlResult<void> read_toml(const toml::node& n, InstanceRuntime& out);
TomlResult<void> read_toml(const toml::node& n, InstanceLaunchConfig& out);
TomlResult<void> read_toml(const toml::node& n, InstanceConfig& out);

namespace {

template <class T>
TomlReader<T> reader_for() {
  // Peels off the optional and picks the reader again for what is inside: optional<vector<string>>
  // becomes an optional reader around a list of string readers.
  if constexpr (config::is_std_optional<T>::value) {
    return config::toml_optional(reader_for<typename T::value_type>());
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    return config::toml_list(config::toml_reader<std::string>());
  } else {
    return config::toml_reader<T>();
  }
}

struct TomlFieldCollector {
  std::vector<config::TomlField>& fields;

  // The defaulted last parameter lets one overload take fields with and without a launch config
  // counterpart; TOML has no use for it.
  template <class T, class Counterpart = std::nullptr_t>
  void operator()(std::string_view name, T& member, Counterpart = nullptr) {
    fields.push_back(config::toml_field_or_default(name, member, reader_for<T>()));
  }
  template <class T>
  void required(std::string_view name, T& member) {
    // Unlike the overload above, this registers the field without the default fallback.
    fields.push_back(config::toml_field(name, member, reader_for<T>()));
  }
};

template <core::Record R>
TomlResult<void> read_toml_record(const toml::node& n, R& record) {
  std::vector<config::TomlField> fields;
  // Nothing is read yet. The temporary visitor holds a reference to the local vector, so the
  // entries outlive it and are moved into the shared reader.
  for_each_field(record, TomlFieldCollector{fields});
  return config::read_toml_record(n, core::record_name<R>, std::move(fields));
}

// Absent values are left out; records become tables, which the emitter puts
// after the plain keys of their parent, in the order they were opened.
struct TomlFieldWriter {
  TomlTable& t;

  void write(std::string_view name, bool v) { t.set_bool(std::string(name), v); }
  void write(std::string_view name, std::uint64_t v) { t.set_uint(std::string(name), v); }
  void write(std::string_view name, const std::string& v) { t.set_string(std::string(name), v); }
  void write(std::string_view name, const std::vector<std::string>& v) {
    t.set_strings(std::string(name), v, config::ListLayout::OnePerLine);
  }
  void write(std::string_view name, ModLoaderType v) {
    t.set_string(std::string(name), std::string(mod_loader_name(v)));
  }
  void write(std::string_view name, config::GcType v) {
    t.set_string(std::string(name), config::serialize_gc_type_toml(v));
  }
  // An exact match on a non-template wins over the record template below, so a server always goes
  // through the shared writer.
  void write(std::string_view name, const config::Server& v) {
    // The shared writer names the sub-table itself.
    (void)name;
    config::serialize_server_toml(t, v);
  }
  template <core::Record R>
  void write(std::string_view name, const R& record) {
    // The sub-table is opened before its fields are visited, so a record whose optionals are all
    // empty still opens one.
    for_each_field(record, TomlFieldWriter{t.table(std::string(name))});
  }
  template <class T>
  void write(std::string_view name, const std::optional<T>& v) {
    // A set value goes through overload choice again, so an optional record opens a table and an
    // optional string becomes a plain key.
    if (v) write(name, *v);
  }

  template <class T, class Counterpart = std::nullptr_t>
  void operator()(std::string_view name, const T& v, Counterpart = nullptr) {
    write(name, v);
  }
  template <class T>
  void required(std::string_view name, const T& v) {
    write(name, v);
  }
};

}  // namespace

TomlResult<void> read_toml(const toml::node& n, ModLoaderType& out) { return config::read_toml_enum(n, out); }

TomlResult<void> read_toml(const toml::node& n, InstanceRuntime& out) { return read_toml_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, InstanceLaunchConfig& out) { return read_toml_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, InstanceConfig& out) { return read_toml_record(n, out); }

std::expected<std::string, config::TomlSerializeError> serialize_instance_toml(const InstanceConfig& config) {
  TomlTable root;
  // The visitor keeps a reference to root, which must therefore outlive the walk.
  for_each_field(config, TomlFieldWriter{root});
  return config::emit_toml(root);
}

TomlResult<InstanceConfig> deserialize_instance_toml(std::string_view text) {
  auto doc = config::parse_toml(text);
  TOVEL_TRY(doc);
  InstanceConfig config;
  // On failure the partly filled config is dropped and only the error is returned.
  if (auto e = read_toml(*doc, config); !e) return std::unexpected(e.error());
  return config;
}

}  // namespace tovel::instance
