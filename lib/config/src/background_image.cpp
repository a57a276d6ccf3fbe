/*
 * Keeps one background picture under a fixed name in the data directory. Setting copies the
 * source's bytes over it, and removing deletes it; file errors come back as ConfigError of kind
 * Io.
 */
#include "tovel/config/background_image.hpp"

#include <sys/stat.h>

#include "tovel/core/atomic_file.hpp"

namespace tovel::config {

std::expected<std::string, std::error_code> read_background_source(const std::filesystem::path& source) {
  return core::read_file(source, {.max_bytes = kMaxBackgroundBytes, .exact_size = true});
}

std::expected<std::string, ConfigError> set_background_image(const std::filesystem::path& data_root,
                                                             const std::filesystem::path& source) {
  // Read whole and replaced atomically: a failed copy leaves the earlier picture in place.
  auto bytes = read_background_source(source);
  if (!bytes) return std::unexpected(ConfigError::io(bytes.error()));
  if (auto w = core::write_file_atomic(data_root / kBackgroundImageName, *bytes); !w) {
    return std::unexpected(ConfigError::io(w.error()));
  }
  // Only the file name is answered, without data_root.
  return std::string(kBackgroundImageName);
}

std::expected<void, ConfigError> remove_background_image(const std::filesystem::path& data_root) {
  auto target = data_root / kBackgroundImageName;
  struct ::stat st {};
  // lstat looks at the link itself, so a dangling link still counts as present and is removed;
  // removing an absent picture succeeds.
  if (::lstat(target.c_str(), &st) != 0) return {};
  std::error_code ec;
  std::filesystem::remove(target, ec);
  if (ec) return std::unexpected(ConfigError::io(ec));
  return {};
}

}  // namespace tovel::config
