#pragma once
// The game vendor's ready-made Java runtimes: the runtime index, the file
// manifest of one build, where a component's runtime lives in the data folder
// and its executable, and the installation of a runtime through the download
// engine.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/config/download_config.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/download/error.hpp"
#include "tovel/download/state.hpp"
#include "tovel/download/task.hpp"
#include "tovel/folder/context.hpp"
#include "tovel/java_runtime/error.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::java_runtime {

inline constexpr std::string_view kInstallJavaTarget = "install::java";

// ---- the runtime index -------------------------------------------------------

struct Availability {
  std::uint64_t group = 0;
  std::uint64_t progress = 0;
  bool operator==(const Availability&) const = default;
};

struct ManifestDownloadInfo {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const ManifestDownloadInfo&) const = default;
};

struct RuntimeBuild {
  std::string name;
  std::string released;
  bool operator==(const RuntimeBuild&) const = default;
};

struct JavaRuntimeInfo {
  Availability availability;
  ManifestDownloadInfo manifest;
  RuntimeBuild version;
  bool operator==(const JavaRuntimeInfo&) const = default;
};

// Component name ("jre-legacy", "java-runtime-gamma", ...) to its builds, newest first.
using RuntimeComponents = std::map<std::string, std::vector<JavaRuntimeInfo>>;

struct MojangJavaVersionList {
  RuntimeComponents gamecore, linux, linux_i386, mac_os, mac_os_arm64, windows_arm64, windows_x64, windows_x86;
  bool operator==(const MojangJavaVersionList&) const = default;
};

// ---- the file manifest of one build -------------------------------------------

struct JavaFileDownload {
  std::string sha1;
  std::uint64_t size = 0;
  std::string url;
  bool operator==(const JavaFileDownload&) const = default;
};

struct JavaFileDownloads {
  JavaFileDownload raw;
  std::optional<JavaFileDownload> lzma;
  bool operator==(const JavaFileDownloads&) const = default;
};

struct JavaFileInfo {
  enum class Type { file, directory, link };
  Type type = Type::file;
  JavaFileDownloads downloads;  // file
  bool executable = false;      // file
  std::string target;           // link
  bool operator==(const JavaFileInfo&) const = default;
};

struct Manifest {
  std::map<std::string, JavaFileInfo> files;  // path inside the runtime folder, with forward slashes
  bool operator==(const Manifest&) const = default;
};

core::JsonResult<void> read_value(core::JsonReader& r, Availability& out);
core::JsonResult<void> read_value(core::JsonReader& r, ManifestDownloadInfo& out);
core::JsonResult<void> read_value(core::JsonReader& r, RuntimeBuild& out);
core::JsonResult<void> read_value(core::JsonReader& r, JavaRuntimeInfo& out);
core::JsonResult<void> read_value(core::JsonReader& r, MojangJavaVersionList& out);
core::JsonResult<void> read_value(core::JsonReader& r, JavaFileDownload& out);
core::JsonResult<void> read_value(core::JsonReader& r, JavaFileDownloads& out);
core::JsonResult<void> read_value(core::JsonReader& r, JavaFileInfo& out);
core::JsonResult<void> read_value(core::JsonReader& r, Manifest& out);

// ---- places --------------------------------------------------------------------

// The build of `component` for the platform: its own list, or on Windows and
// macOS on Arm the x64 list when the Arm one is empty. NoSupportedJavaRuntime
// for another platform, a missing component or an empty list.
std::expected<JavaRuntimeInfo, Error> choose_runtime_build(const MojangJavaVersionList& index,
                                                           std::string_view component,
                                                           const platform::PlatformInfo& platform);

// "linux_amd64", "windows_x64", ... ; none for a platform without vendor runtimes.
std::optional<std::string_view> platform_directory_key(const platform::PlatformInfo& platform);

// runtime/<platform directory key>/<component>. NoSupportedJavaRuntime for an
// unlisted platform or a component that is not a plain folder name.
std::expected<std::filesystem::path, Error> java_platform_key(std::string_view component,
                                                              const std::filesystem::path& runtime_root,
                                                              const platform::PlatformInfo& platform);

// The Java executable inside a runtime folder.
std::filesystem::path runtime_executable(const std::filesystem::path& runtime_folder, std::string_view component,
                                         platform::OsFamily family);

// A manifest path made a path inside `folder`; none for an absolute path or
// one that climbs out ("..", ".", empty pieces and backslashes are refused).
std::optional<std::filesystem::path> manifest_path(const std::filesystem::path& folder, std::string_view path);

// One task per "file" entry (the raw download, checked by its SHA-1). Fails
// with the first path that is not inside the folder.
std::expected<std::vector<download::DownloadTask>, std::string> runtime_download_tasks(
    const Manifest& manifest, const std::filesystem::path& folder);

// After the files are in place on Linux and macOS: the folders of "directory"
// entries, the execute bits of executable files, and the links whose targets
// stay inside the folder (others are refused with a warning).
std::expected<void, std::string> apply_runtime_layout(const Manifest& manifest, const std::filesystem::path& folder);

// ---- installation --------------------------------------------------------------

// Named as the install task's error kinds they become.
enum class RuntimeInstallErrorKind {
  Io,
  JsonParse,
  ResolveVersionJsonFailed,
  Network,
  NoSupportedJavaRuntime,
  Download
};

inline constexpr std::array<core::KindRow<RuntimeInstallErrorKind>, 6> kRuntimeInstallErrorKinds{{
    {RuntimeInstallErrorKind::Io, "Io", true, ""},
    {RuntimeInstallErrorKind::JsonParse, "JsonParse", true, ""},
    {RuntimeInstallErrorKind::ResolveVersionJsonFailed, "ResolveVersionJsonFailed", true, ""},
    {RuntimeInstallErrorKind::Network, "Network", true, ""},
    {RuntimeInstallErrorKind::NoSupportedJavaRuntime, "NoSupportedJavaRuntime", false, "No supported java runtime"},
    {RuntimeInstallErrorKind::Download, "Download", true, ""},
}};
constexpr const auto& kind_rows(RuntimeInstallErrorKind) { return kRuntimeInstallErrorKinds; }

struct RuntimeInstallError : core::Error<RuntimeInstallErrorKind> {
  std::optional<download::DownloadError> download;  // Download

  static RuntimeInstallError of(Kind kind, std::string message = {}) { return {kind, std::move(message), {}}; }
};

struct RuntimeInstall {
  std::filesystem::path data_root;     // versions/<v>/<v>.json lie under it
  std::filesystem::path runtime_root;  // the data folder's runtime folder
  std::string game_version;            // the instance's game version
  config::DownloadConfig download;
  download::DownloadState progress;
  platform::PlatformInfo platform;
  std::string index_url;  // the vendor's runtime index
  std::stop_token stop;
};

// An installation into the context's data folder from its configured index.
RuntimeInstall runtime_install_for(const folder::Context& context, std::string game_version,
                                   config::DownloadConfig download, download::DownloadState progress,
                                   std::stop_token stop = {});

// Installs the runtime component that the game version asks for: reads and
// resolves its version JSON, fetches the index and the build's manifest
// (checked against the index's digest and size), downloads the files through
// the engine and lays out folders, execute bits and links.
std::expected<void, RuntimeInstallError> install_java_runtime(const RuntimeInstall& install);

// The same from a known component on.
std::expected<void, RuntimeInstallError> install_runtime_component(const RuntimeInstall& install,
                                                                   std::string_view component);

}  // namespace tovel::java_runtime
