#pragma once
// What one Java executable is: the facts of its home's `release` file and of
// one run that prints its system properties, merged into a JavaRuntime.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tovel/java_runtime/java_runtime.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::java_runtime {

inline constexpr std::string_view kScannerTarget = "java_runtime::scanner";
inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};

// What one source tells about an installation.
struct ProbeInfo {
  std::optional<std::string> version;
  std::optional<std::string> vendor;
  std::optional<std::string> arch;
  std::optional<std::filesystem::path> java_home;  // only the process says it
  std::optional<std::uint32_t> major_version;

  bool operator==(const ProbeInfo&) const = default;
};

// JAVA_VERSION, IMPLEMENTOR and OS_ARCH of a release file's text; the first line of each counts.
ProbeInfo read_release_text(std::string_view text);

// The property lines (java.runtime.version or java.version, java.home,
// java.vendor, os.arch) of `java -XshowSettings:properties -version`, or the
// version in its banner when no property names one.
ProbeInfo read_probe_output(std::string_view text);

struct ProbeOptions {
  std::chrono::milliseconds time_limit = kProbeTimeLimit;
  // The family whose file names (javac.exe or javac) mark a JDK.
  platform::OsFamily family = platform::build_os_family();
};

// The release file's facts merged with the process's (the release file wins
// field by field), turned into a runtime; none without a usable version.
std::optional<JavaRuntime> build_runtime(const std::filesystem::path& executable,
                                         const std::optional<ProbeInfo>& release,
                                         const std::optional<ProbeInfo>& process,
                                         std::span<const std::filesystem::path> managed_roots,
                                         platform::OsFamily family);

// Reads the release file beside a `bin` folder and runs the executable with
// "-XshowSettings:properties" and "-version" for at most the time limit.
std::optional<JavaRuntime> probe_java(const std::filesystem::path& executable,
                                      std::span<const std::filesystem::path> managed_roots,
                                      const ProbeOptions& options = {});

// Whether `path` lies inside `root`: its leading components equal all of the root's.
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tovel::java_runtime
