#pragma once
// The two Forge bootstrappers, carried as the bytes of their jars (built from
// lib/loader/java with javac --release 8).

#include <span>
#include <string_view>

namespace tovel::loader {

// Drives current installers; a jar of one class, started by class name.
extern const std::span<const unsigned char> kInstallerDriverJar;
inline constexpr std::string_view kInstallerDriverClass = "app.morvane.InstallerDriver";

// Drives older installers, optionally under a chosen version id.
extern const std::span<const unsigned char> kBootstrapJar;
inline constexpr std::string_view kBootstrapClass = "app.morvane.Bootstrap";

}  // namespace tovel::loader
