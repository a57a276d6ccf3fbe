#pragma once
// The game's option file options.txt, written once at install with the
// player's language so the game starts in it. An existing file is never
// touched: a language chosen in the game stays.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/config/config.hpp"
#include "tovel/install/error.hpp"
#include "tovel/instance/instance.hpp"

namespace tovel::install {

// The text of options.txt for a wanted language code and the version's
// `releaseTime` (none when unknown); none when the version has no language
// option at all. A code that is not one of the twelve becomes en_us.
std::optional<std::string> language_options_text(std::string_view wanted,
                                                 const std::optional<std::string>& release_time);

struct LanguageTarget {
  std::filesystem::path instance_folder;  // options.txt goes here
  std::filesystem::path versions;         // the version JSON is read from here
  std::function<std::string()> system_language;
};

std::expected<void, InstallError> set_game_language(const config::Config& config, const instance::Instance& instance,
                                                    const LanguageTarget& target);

}  // namespace tovel::install
