/*
 * Turns a Config into config.toml text and back. Writing walks the fields into a TomlTable tree
 * and then emits it; reading parses the text into nodes, which the read_toml overloads map onto
 * the records.
 */
#include "tovel/config/config_toml.hpp"
#include "tovel/core/error.hpp"

#include "record_toml.hpp"

namespace tovel::config {

namespace {

using detail::read_toml_fields;
using detail::TomlFieldWriter;

}  // namespace

// Uses the same field writer as the whole configuration, so a server in an instance file is laid
// out as it is in config.toml.
void serialize_server_toml(TomlTable& parent, const std::optional<Server>& server) {
  TomlFieldWriter{parent}("server", server);
}

std::string serialize_gc_type_toml(GcType gc) { return std::string(gc_type_name(gc)); }

std::expected<std::string, TomlSerializeError> serialize_config_toml(const Config& config) {
  TomlTable root;
  for_each_field(config, TomlFieldWriter{root});
  return emit_toml(root);
}

TomlResult<Config> deserialize_config_toml(std::string_view text) {
  auto doc = parse_toml(text);
  TOVEL_TRY(doc);
  // Starts from the defaults, so a key the document lacks keeps its default. When mapping fails
  // midway, the partly filled record is dropped and only the error is returned.
  Config config;
  if (auto e = read_toml(*doc, config); !e) return std::unexpected(e.error());
  return config;
}

TomlResult<void> read_toml(const toml::node& n, GcType& out) { return read_toml_enum(n, out); }

// Takes the same names as the JSON reader: "Snapshot" and "beta" both give Beta.
TomlResult<void> read_toml(const toml::node& n, UpdateChannel& out) {
  return read_toml_enum(n, out, "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`",
                        parse_update_channel);
}

// These overloads are what toml_reader<T>() resolves to for a record type, so a record nested in
// another is read by its own overload.
TomlResult<void> read_toml(const toml::node& n, Server& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, AppearanceConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, AccessibilityConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, LaunchConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, MirrorConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, DownloadConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, MusicConfig& out) { return read_toml_fields(n, out); }
TomlResult<void> read_toml(const toml::node& n, Config& out) { return read_toml_fields(n, out); }

}  // namespace tovel::config
