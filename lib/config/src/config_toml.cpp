#include "tovel/config/config_toml.hpp"

#include <concepts>

#include <fmt/format.h>

#include "config_fields.hpp"
#include "tovel/config/account_toml.hpp"

namespace tovel::config {

namespace {

using detail::ConfigRecord;

template <class T>
TomlReader<T> reader_for() {
  if constexpr (std::same_as<T, std::optional<account::Account>>) {
    return [](const toml::node& n, T& out) -> TomlResult<void> {
      auto account = deserialize_account(n);
      if (!account) return std::unexpected(account.error());
      out = std::move(*account);
      return {};
    };
  } else if constexpr (is_std_optional<T>::value) {
    return toml_optional(reader_for<typename T::value_type>());
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    return toml_list(toml_reader<std::string>());
  } else {
    return toml_reader<T>();
  }
}

struct TomlFieldCollector {
  std::vector<TomlField>& fields;

  template <class T>
  void operator()(std::string_view name, T& member) {
    fields.push_back(toml_field_or_default(name, member, reader_for<T>()));
  }
  template <class T>
  void required(std::string_view name, T& member) {
    fields.push_back(toml_field(name, member, reader_for<T>()));
  }
};

template <ConfigRecord R>
TomlResult<void> read_config_record(const toml::node& n, R& record) {
  std::vector<TomlField> fields;
  detail::for_each_field(record, TomlFieldCollector{fields});
  return read_toml_record(n, detail::record_name<R>, std::move(fields));
}

// Absent optional values are left out; nested records become tables, which the
// emitter puts after the plain keys of their parent.
struct TomlFieldWriter {
  TomlTable& t;

  void operator()(std::string_view name, bool v) { t.set_bool(std::string(name), v); }
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  void operator()(std::string_view name, U v) {
    t.set_uint(std::string(name), v);
  }
  void operator()(std::string_view name, const std::string& v) { t.set_string(std::string(name), v); }
  void operator()(std::string_view name, const std::vector<std::string>& v) { t.set_strings(std::string(name), v); }
  void operator()(std::string_view name, GcType v) { t.set_string(std::string(name), serialize_gc_type_toml(v)); }
  void operator()(std::string_view name, UpdateChannel v) {
    t.set_string(std::string(name), std::string(update_channel_name(v)));
  }
  void operator()(std::string_view name, const account::Account& v) {
    serialize_account_toml(t.table(std::string(name)), v);
  }
  template <class T>
  void operator()(std::string_view name, const std::optional<T>& v) {
    if (v) (*this)(name, *v);
  }
  template <ConfigRecord R>
  void operator()(std::string_view name, const R& record) {
    detail::for_each_field(record, TomlFieldWriter{t.table(std::string(name))});
  }
  template <class T>
  void required(std::string_view name, const T& v) {
    (*this)(name, v);
  }
};

template <class E, class Parse>
TomlResult<void> read_enum(const toml::node& n, E& out, std::string_view expected, Parse parse) {
  const auto* s = n.as_string();
  if (!s) return std::unexpected(toml_invalid_type(n, expected));
  auto value = parse(s->get());
  if (!value) return std::unexpected(toml_error(n, fmt::format("unknown variant `{}`, {}", s->get(), expected)));
  out = *value;
  return {};
}

}  // namespace

void serialize_server_toml(TomlTable& parent, const std::optional<Server>& server) {
  TomlFieldWriter{parent}("server", server);
}

std::string serialize_gc_type_toml(GcType gc) { return std::string(gc_type_name(gc)); }

std::expected<std::string, TomlSerializeError> serialize_config_toml(const Config& config) {
  TomlTable root;
  detail::for_each_field(config, TomlFieldWriter{root});
  return emit_toml(root);
}

TomlResult<Config> deserialize_config_toml(std::string_view text) {
  auto doc = parse_toml(text);
  if (!doc) return std::unexpected(doc.error());
  Config config;
  if (auto e = read_toml(*doc, config); !e) return std::unexpected(e.error());
  return config;
}

TomlResult<void> read_toml(const toml::node& n, GcType& out) {
  return read_enum(n, out, "expected one of `Serial`, `Parallel`, `G1`, `Z`", parse_gc_type);
}

TomlResult<void> read_toml(const toml::node& n, UpdateChannel& out) {
  return read_enum(n, out, "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`",
                   parse_update_channel);
}

TomlResult<void> read_toml(const toml::node& n, Server& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, AppearanceConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, AccessibilityConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, LaunchConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, MirrorConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, DownloadConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, MusicConfig& out) { return read_config_record(n, out); }
TomlResult<void> read_toml(const toml::node& n, Config& out) { return read_config_record(n, out); }

}  // namespace tovel::config
