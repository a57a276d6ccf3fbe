#pragma once
// Who the program is.

#include <string_view>

namespace tovel::app {

inline constexpr std::string_view kPackageName = "tovel-launcher";
inline constexpr std::string_view kProductName = "Tovel Launcher";
inline constexpr std::string_view kVersion = "0.1.0-alpha.1";
inline constexpr std::string_view kIdentifier = "app.morvane.launcher";
inline constexpr std::string_view kDescription = "A Minecraft Launcher";
inline constexpr std::string_view kUrlScheme = "tovel-launcher";
// The source repository named in the start-up log (a build setting).
inline constexpr std::string_view kSourceUrl = TOVEL_SOURCE_URL;

}  // namespace tovel::app
