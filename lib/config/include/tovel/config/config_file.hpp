#pragma once
// Loading, repairing and saving config.toml. The file is the only stored copy
// of the configuration; it holds the current account's tokens, so it is
// written atomically and readable by its owner alone.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "tovel/config/config.hpp"
#include "tovel/config/toml_writer.hpp"
#include "tovel/core/json.hpp"

namespace tovel::config {

struct ConfigError {
  enum class Kind { Io, TomlSerialize, TomlDeserialize };
  Kind kind;
  std::string message;  // the display text of the carried error

  static ConfigError io(const std::error_code& ec);
  static ConfigError toml_serialize(const TomlSerializeError& e);

  std::string_view kind_name() const;
};

// {"kind": "Io" | "TomlSerialize" | "TomlDeserialize", "message": <text>}
core::OJson to_error_record(const ConfigError& error);

// Reads config.toml and writes it back in its normalised form. A missing file
// is created with the defaults; a file that cannot be read or parsed is kept
// aside as `config.toml.broken-<unix time>` and replaced by the defaults.
std::expected<Config, ConfigError> load_config_file(const std::filesystem::path& path);

// Writes the defaults and answers them.
std::expected<Config, ConfigError> reset_config_file(const std::filesystem::path& path);

// Replaces the file with `config`. A record that cannot be written as TOML
// leaves the old file as it is.
std::expected<void, ConfigError> save_config(const std::filesystem::path& path, const Config& config);

}  // namespace tovel::config
