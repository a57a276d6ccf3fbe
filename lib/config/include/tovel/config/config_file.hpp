#pragma once
// Loading, repairing and saving config.toml. The file is the only stored copy
// of the configuration; it holds the current account's tokens, so it is
// written atomically and readable by its owner alone.

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "tovel/config/config.hpp"
#include "tovel/config/toml_writer.hpp"
#include "tovel/core/error.hpp"

namespace tovel::config {

enum class ConfigErrorKind { Io, TomlSerialize, TomlDeserialize };

inline constexpr std::array<core::KindRow<ConfigErrorKind>, 3> kConfigErrorKinds{{
    {ConfigErrorKind::Io, "Io", true, ""},
    {ConfigErrorKind::TomlSerialize, "TomlSerialize", true, ""},
    {ConfigErrorKind::TomlDeserialize, "TomlDeserialize", true, ""},
}};
constexpr const auto& kind_rows(ConfigErrorKind) { return kConfigErrorKinds; }

using core::to_error_record;

// The carried text is the display text of the carried error.
struct ConfigError : core::Error<ConfigErrorKind> {
  static ConfigError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
  static ConfigError toml_serialize(const TomlSerializeError& e) { return {Kind::TomlSerialize, e.message}; }
};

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
