#include "tovel/config/config_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "tovel/config/config_toml.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/utf8.hpp"

namespace tovel::config {

namespace {

constexpr std::string_view kTarget = "config";
// The file holds the current account's refresh token.
constexpr unsigned kFileMode = 0600;

// Loads and saves may come from several commands at once; each replaces the
// whole file, so they take turns.
std::error_code last_error() { return {errno, std::generic_category()}; }

// A settings file is a few kilobytes; anything far larger is not one.
constexpr core::ReadLimits kConfigLimits{.max_bytes = std::size_t{4} << 20};

// Another process (a browser bridge beside the window) may change the file too.
template <class Body>
std::invoke_result_t<Body> with_config_locked(const std::filesystem::path& path, Body&& body) {
  return core::with_file_locked(
      path,
      [](const std::error_code& ec) -> std::invoke_result_t<Body> { return std::unexpected(ConfigError::io(ec)); },
      std::forward<Body>(body));
}

// A file the player made read-only is left alone and the write reported as refused.
std::expected<void, ConfigError> write_config_text(const std::filesystem::path& path, std::string_view text) {
  if (auto w = core::write_file_atomic(path, text, kFileMode); !w) {
    return std::unexpected(ConfigError::io(w.error()));
  }
  return {};
}

std::expected<Config, ConfigError> reset_locked(const std::filesystem::path& path) {
  Config config = default_config();
  auto text = serialize_config_toml(config);
  if (!text) return std::unexpected(ConfigError::toml_serialize(text.error()));
  if (auto w = write_config_text(path, *text); !w) return std::unexpected(w.error());
  return config;
}

// Moves an unusable file out of the way instead of overwriting it: it may
// hold settings and an account that the player wants back.
std::expected<void, ConfigError> keep_aside(const std::filesystem::path& path) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto base = path.string() + fmt::format(".broken-{}", now.count());
  std::filesystem::path aside = base;
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) aside = fmt::format("{}-{}", base, n);
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    auto ec = last_error();
    log::error(kTarget, "Could not keep the broken config file aside: {}", ec.message());
    return std::unexpected(ConfigError::io(ec));
  }
  log::warn(kTarget, "Kept the broken config file as {}", aside.filename().string());
  return {};
}

std::expected<Config, ConfigError> repair(const std::filesystem::path& path) {
  if (auto kept = keep_aside(path); !kept) return std::unexpected(kept.error());
  return reset_locked(path);
}

std::expected<Config, ConfigError> load_locked(const std::filesystem::path& path) {
  struct ::stat st {};
  // A dangling link counts as no file: the defaults are written to its target.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    log::info(kTarget, "No config file, using default config");
    return reset_locked(path);
  }
  auto bytes = core::read_file(path, kConfigLimits);
  if (!bytes || !core::is_valid_utf8(*bytes)) {
    log::error(kTarget, "Could not read config file, reset it");
    return repair(path);
  }
  auto config = deserialize_config_toml(*bytes);
  if (!config) {
    log::error(kTarget, "Config file is not a toml file, reset it");
    return repair(path);
  }
  auto text = serialize_config_toml(*config);
  if (!text) return std::unexpected(ConfigError::toml_serialize(text.error()));
  if (auto w = write_config_text(path, *text); !w) return std::unexpected(w.error());
  log::info(kTarget, "Loaded config from file");
  return std::move(*config);
}

}  // namespace

std::expected<Config, ConfigError> load_config_file(const std::filesystem::path& path) {
  return with_config_locked(path, [&] { return load_locked(path); });
}

std::expected<Config, ConfigError> reset_config_file(const std::filesystem::path& path) {
  return with_config_locked(path, [&] { return reset_locked(path); });
}

std::expected<void, ConfigError> save_config(const std::filesystem::path& path, const Config& config) {
  auto text = serialize_config_toml(config);
  if (!text) return std::unexpected(ConfigError::toml_serialize(text.error()));
  return with_config_locked(path, [&]() -> std::expected<void, ConfigError> {
    TOVEL_TRY(write_config_text(path, *text));
    log::debug(kTarget, "Saved config to file");
    return {};
  });
}

}  // namespace tovel::config
