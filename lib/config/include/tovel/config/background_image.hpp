#pragma once
// The launcher's background picture: a copy of the player's chosen file,
// kept in the data root under a fixed name. The configuration records that
// name in appearance.background_image; keeping the two in step is the
// interface's part.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tovel/config/config_file.hpp"

namespace tovel::config {

inline constexpr std::string_view kBackgroundImageName = "background_image";

// Far above any picture a background shows; a larger file is refused before it is read.
inline constexpr std::size_t kMaxBackgroundBytes = std::size_t{64} << 20;

// The bytes of a picture the player chose, for the launcher's or an
// instance's background: a regular file (through links) of at most
// kMaxBackgroundBytes, read for exactly the size it reports. A FIFO, a
// device, a folder or a kernel file (/proc/self/mem) is refused.
std::expected<std::string, std::error_code> read_background_source(const std::filesystem::path& source);

// Copies `source` byte for byte over any earlier picture; answers the name.
std::expected<std::string, ConfigError> set_background_image(const std::filesystem::path& data_root,
                                                             const std::filesystem::path& source);

// Deletes the picture; nothing there is no error.
std::expected<void, ConfigError> remove_background_image(const std::filesystem::path& data_root);

}  // namespace tovel::config
