#pragma once
// The launcher's background picture: a copy of the player's chosen file,
// kept in the data root under a fixed name. The configuration records that
// name in appearance.background_image; keeping the two in step is the
// interface's part.

#include <expected>
#include <filesystem>
#include <string_view>

#include "tovel/config/config_file.hpp"

namespace tovel::config {

inline constexpr std::string_view kBackgroundImageName = "background_image";

// Copies `source` byte for byte over any earlier picture; answers the name.
std::expected<std::string, ConfigError> set_background_image(const std::filesystem::path& data_root,
                                                             const std::filesystem::path& source);

// Deletes the picture; nothing there is no error.
std::expected<void, ConfigError> remove_background_image(const std::filesystem::path& data_root);

}  // namespace tovel::config
