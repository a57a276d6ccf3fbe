#pragma once
// config.toml: the stored form of the configuration.
//
// Written in a fixed order: the plain top-level keys, then the tables
// (current_account, appearance, accessibility, launch with its server,
// download with its mirror, music). Absent optional values are left out.
// On reading every key may be missing and takes its default.

#include <optional>
#include <string>
#include <string_view>

#include "tovel/config/config.hpp"
#include "tovel/config/toml_reader.hpp"
#include "tovel/config/toml_writer.hpp"

namespace tovel::config {

std::expected<std::string, TomlSerializeError> serialize_config_toml(const Config& config);
// Parsing the text and mapping it to the record are two steps; either may fail.
TomlResult<Config> deserialize_config_toml(std::string_view text);

// The writers and readers of the two small types shared with the instance
// files: the sub-table `server` of `parent` (nothing when absent) and a
// collector's name.
void serialize_server_toml(TomlTable& parent, const std::optional<Server>& server);
std::string serialize_gc_type_toml(GcType gc);

TomlResult<void> read_toml(const toml::node& n, Server& out);
TomlResult<void> read_toml(const toml::node& n, GcType& out);
TomlResult<void> read_toml(const toml::node& n, UpdateChannel& out);
TomlResult<void> read_toml(const toml::node& n, AppearanceConfig& out);
TomlResult<void> read_toml(const toml::node& n, AccessibilityConfig& out);
TomlResult<void> read_toml(const toml::node& n, LaunchConfig& out);
TomlResult<void> read_toml(const toml::node& n, MirrorConfig& out);
TomlResult<void> read_toml(const toml::node& n, DownloadConfig& out);
TomlResult<void> read_toml(const toml::node& n, MusicConfig& out);
TomlResult<void> read_toml(const toml::node& n, Config& out);

}  // namespace tovel::config
