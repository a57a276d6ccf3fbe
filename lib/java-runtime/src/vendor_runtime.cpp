/*
 * Installs a Java runtime component in steps: a downloaded index gives a build, the build names a
 * manifest, and the manifest lists the files, directories and links of the runtime. The field
 * lists near the top tie JSON keys to record members, while a file entry has a reader of its own
 * because the keys it needs depend on its type. Manifest paths pass through manifest_path before
 * they are used on disk. The layout step must come after the download, since it sets permissions
 * on files that have to exist by then.
 */
#include "tovel/java_runtime/vendor_runtime.hpp"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/endpoints.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/record.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/http/client.hpp"
#include "tovel/version/resolve.hpp"
#include "tovel/version/version.hpp"

namespace tovel::java_runtime {

template <core::RecordOf<Availability> C, class V>
void for_each_field(C& c, V&& v) {
  v("group", c.group);
  v("progress", c.progress);
}

// A runtime's manifest and one of its files are fetched alike.
template <class C, class V>
requires core::RecordOf<C, ManifestDownloadInfo> || core::RecordOf<C, JavaFileDownload>
void for_each_field(C& c, V&& v) {
  v("sha1", c.sha1);
  v("size", c.size);
  v("url", c.url);
}

template <core::RecordOf<RuntimeBuild> C, class V>
void for_each_field(C& c, V&& v) {
  v("name", c.name);
  v("released", c.released);
}

template <core::RecordOf<JavaRuntimeInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("availability", c.availability);
  v("manifest", c.manifest);
  v("version", c.version);
}

template <core::RecordOf<MojangJavaVersionList> C, class V>
void for_each_field(C& c, V&& v) {
  v("gamecore", c.gamecore);
  v("linux", c.linux);
  // The key is spelled out apart from the member because a hyphen cannot stand in a C++ name:
  // "linux-i386" fills linux_i386.
  v("linux-i386", c.linux_i386);
  v("mac-os", c.mac_os);
  v("mac-os-arm64", c.mac_os_arm64);
  v("windows-arm64", c.windows_arm64);
  v("windows-x64", c.windows_x64);
  v("windows-x86", c.windows_x86);
}

template <core::RecordOf<JavaFileDownloads> C, class V>
void for_each_field(C& c, V&& v) {
  v("raw", c.raw);
  v("lzma", c.lzma);
}

template <core::RecordOf<Manifest> C, class V>
void for_each_field(C& c, V&& v) {
  v("files", c.files);
}

TOVEL_LOCAL_RECORD(Availability, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(ManifestDownloadInfo, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD_NAMED(RuntimeBuild, "Version", core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(JavaRuntimeInfo, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(MojangJavaVersionList, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD_NAMED(JavaFileDownload, "JavaFileRaw", core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(JavaFileDownloads, core::MissingKeys::Refused)
TOVEL_LOCAL_RECORD(Manifest, core::MissingKeys::Refused)

namespace fs = std::filesystem;
using platform::Arch;
using platform::OsFamily;

// ---- readers -------------------------------------------------------------------

TOVEL_RECORD_JSON_READER(Availability)
TOVEL_RECORD_JSON_READER(ManifestDownloadInfo)
TOVEL_RECORD_JSON_READER(RuntimeBuild)
TOVEL_RECORD_JSON_READER(JavaRuntimeInfo)
TOVEL_RECORD_JSON_READER(MojangJavaVersionList)
TOVEL_RECORD_JSON_READER(JavaFileDownload)
TOVEL_RECORD_JSON_READER(JavaFileDownloads)

namespace {

// A file entry as it is stored: which keys it must have follows its `type`.
struct JavaFileEntry {
  std::string type;
  // Optional, as are the two below, because no type needs all three; read_value for JavaFileInfo
  // decides which absence is an error.
  std::optional<JavaFileDownloads> downloads;
  std::optional<bool> executable;
  std::optional<std::string> target;
};

template <core::RecordOf<JavaFileEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("type", c.type);
  v("downloads", c.downloads);
  v("executable", c.executable);
  v("target", c.target);
}

TOVEL_LOCAL_RECORD_NAMED(JavaFileEntry, "enum JavaFileInfo", core::MissingKeys::Refused)
TOVEL_RECORD_JSON_READER(JavaFileEntry)

}  // namespace

// Reads the entry with all its keys first, then checks those its type calls for. Keys of another
// type are dropped: a directory entry that also has a target reads as a plain directory. If the
// entry itself cannot be read, out is left untouched.
core::JsonResult<void> read_value(core::JsonReader& r, JavaFileInfo& out) {
  JavaFileEntry entry;
  if (auto e = read_value(r, entry); !e) return e;
  auto& [type, downloads, executable, target] = entry;
  // Clears what out held before, so the fields its new type does not use are back at their
  // defaults.
  out = JavaFileInfo{};
  if (type == "file") {
    if (!downloads) return std::unexpected(r.error("missing field `downloads`"));
    // A missing key is an error and not the same as false, which is why the entry holds an
    // optional here.
    if (!executable) return std::unexpected(r.error("missing field `executable`"));
    out.type = JavaFileInfo::Type::file;
    out.downloads = std::move(*downloads);
    out.executable = *executable;
  } else if (type == "directory") {
    out.type = JavaFileInfo::Type::directory;
  } else if (type == "link") {
    if (!target) return std::unexpected(r.error("missing field `target`"));
    out.type = JavaFileInfo::Type::link;
    out.target = std::move(*target);
  } else {
    return std::unexpected(
        r.error(fmt::format("unknown variant `{}`, expected one of `file`, `directory`, `link`", type)));
  }
  return {};
}

TOVEL_RECORD_JSON_READER(Manifest)

// ---- places --------------------------------------------------------------------

std::expected<JavaRuntimeInfo, Error> choose_runtime_build(const MojangJavaVersionList& index,
                                                           std::string_view component,
                                                           const platform::PlatformInfo& platform) {
  // The one answer for every way of finding no build: a platform without a list, a component that
  // is not listed, or a list with no builds in it.
  auto unsupported = std::unexpected(Error::of(ErrorKind::NoSupportedJavaRuntime));
  // own is the list that must hold the component; arm, where set, is preferred for the build but
  // does not replace that demand.
  const RuntimeComponents* own = nullptr;
  const RuntimeComponents* arm = nullptr;
  switch (platform.os_family) {
    case OsFamily::Windows:
      if (platform.arch == Arch::X64) own = &index.windows_x64;
      if (platform.arch == Arch::X86) own = &index.windows_x86;
      // The comma makes one statement of both assignments, so the condition covers the two of
      // them.
      if (platform.arch == Arch::Aarch64) arm = &index.windows_arm64, own = &index.windows_x64;
      break;
    case OsFamily::Linux:
      if (platform.arch == Arch::X64) own = &index.linux;
      if (platform.arch == Arch::X86) own = &index.linux_i386;
      break;
    case OsFamily::Macos:
      if (platform.arch == Arch::X64) own = &index.mac_os;
      if (platform.arch == Arch::Aarch64) arm = &index.mac_os_arm64, own = &index.mac_os;
      break;
  }
  // Reached for pairs without a list, such as Linux on Aarch64, where neither pointer was set.
  if (!own) return unsupported;
  std::string key(component);
  auto x64 = own->find(key);
  // Checked before the arm list is looked at, so a component needs an x64 build even on an arm
  // machine. It also makes the front() at the end valid.
  if (x64 == own->end() || x64->second.empty()) return unsupported;
  if (arm) {
    auto a = arm->find(key);
    // A component absent from the arm list is refused, but one listed there with no builds falls
    // back to x64. With "c": [] under mac-os-arm64 and one build of "c" under mac-os, that x64
    // build is returned.
    if (a == arm->end()) return unsupported;
    if (!a->second.empty()) return a->second.front();
  }
  return x64->second.front();
}

// Names the platform's folder under the runtime root. These names differ from the index keys
// (Linux on X64 is "linux_amd64" here and "linux" there), and changing one would make installed
// runtimes impossible to find under their old folder. The views point at string literals, so they
// stay valid after the return.
std::optional<std::string_view> platform_directory_key(const platform::PlatformInfo& platform) {
  switch (platform.os_family) {
    case OsFamily::Windows:
      if (platform.arch == Arch::X64) return "windows_x64";
      if (platform.arch == Arch::X86) return "windows_x86";
      if (platform.arch == Arch::Aarch64) return "windows_arm64";
      break;
    case OsFamily::Linux:
      if (platform.arch == Arch::X64) return "linux_amd64";
      if (platform.arch == Arch::X86) return "linux_i386";
      break;
    case OsFamily::Macos:
      if (platform.arch == Arch::X64) return "macos_x64";
      if (platform.arch == Arch::Aarch64) return "macos_arm64";
      break;
  }
  return std::nullopt;
}

// Builds the folder of a component, such as <runtime_root>/linux_amd64/java-runtime-gamma, without
// touching the disk. The component is checked before it is joined, as it can come straight from a
// version's JSON.
std::expected<fs::path, Error> java_platform_key(std::string_view component, const fs::path& runtime_root,
                                                 const platform::PlatformInfo& platform) {
  auto key = platform_directory_key(platform);
  if (!key || !core::is_plain_name(component)) return std::unexpected(Error::of(ErrorKind::NoSupportedJavaRuntime));
  return runtime_root / *key / component;
}

// Only builds the path and does not look whether the file is there. The special component name
// matters on Windows alone; the other families give it the same path as any other component.
fs::path runtime_executable(const fs::path& folder, std::string_view component, OsFamily family) {
  switch (family) {
    case OsFamily::Windows:
      return component == "minecraft-java-exe" ? folder / "MinecraftJava.exe" : folder / "bin" / "javaw.exe";
    case OsFamily::Macos:
      return folder / "jre.bundle/Contents/Home/bin/java";
    case OsFamily::Linux:
      break;
  }
  return folder / "bin" / "java";
}

// Turns a manifest path into a path under folder, one piece at a time, so "bin/java" becomes
// folder/bin/java. It judges the text only: links already on disk are not looked at, which is what
// leads_inside is for.
std::optional<fs::path> manifest_path(const fs::path& folder, std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  fs::path out = folder;
  while (true) {
    auto slash = path.find('/');
    // Without a further slash, npos makes this the whole rest, so the last piece passes the same
    // check before the path is returned.
    auto piece = path.substr(0, slash);
    if (!core::is_plain_name(piece)) return std::nullopt;
    out /= piece;
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// Makes a task for each entry of type file. The paths of directories and links are checked too
// before they are passed over, so one bad path anywhere stops the install before a file is
// downloaded.
std::expected<std::vector<download::DownloadTask>, std::string> runtime_download_tasks(const Manifest& manifest,
                                                                                       const fs::path& folder) {
  std::vector<download::DownloadTask> tasks;
  for (const auto& [path, info] : manifest.files) {
    auto file = manifest_path(folder, path);
    if (!file) return std::unexpected(fmt::format("unsafe path in the runtime manifest: {}", path));
    if (info.type != JavaFileInfo::Type::file) continue;
    // The raw form is used even where an lzma one is listed, so size and SHA-1 describe the file
    // as it will lie on disk.
    tasks.push_back(download::DownloadTask{.url = info.downloads.raw.url,
                                           .file = *file,
                                           .size_bytes = info.downloads.raw.size,
                                           .checksum = download::Checksum::sha1(info.downloads.raw.sha1),
                                           .task_type = download::DownloadTaskType::Unknown});
  }
  return tasks;
}

namespace {

// Where a path really leads (every link followed, a missing end taken as written), judged against the real root.
bool leads_inside(const fs::path& path, const fs::path& root) {
  // A path that cannot be resolved counts as leading outside, so callers refuse it.
  auto real = core::real_path(path, core::MissingTail::Allowed);
  return real && core::is_within(*real, root);
}

}  // namespace

// Creates the directories, sets the execute bits and makes the links, in the order of
// manifest.files. The first error returns at once and leaves the earlier changes in place; a link
// that leads outside is only logged and skipped.
std::expected<void, std::string> apply_runtime_layout(const Manifest& manifest, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // canonical needs an existing path, so the folder is created first. It overwrites ec, and a
  // folder that is still missing fails here.
  auto root = fs::canonical(folder, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));

  // Holds only links made by this call, so the final check never removes one that the manifest did
  // not ask for.
  std::vector<fs::path> links;
  for (const auto& [path, info] : manifest.files) {
    auto p = manifest_path(folder, path);
    if (!p) return std::unexpected(fmt::format("unsafe path in the runtime manifest: {}", path));
    switch (info.type) {
      case JavaFileInfo::Type::directory:
        // Must come before the creation: create_directories follows a link on the way and would
        // make folders outside.
        if (!leads_inside(*p, root)) {
          return std::unexpected(fmt::format("{} leads out of the runtime folder", path));
        }
        fs::create_directories(*p, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", p->string(), ec.message()));
        break;
      case JavaFileInfo::Type::file: {
        if (!info.executable) break;
        // symlink_status does not follow a link in the last place, so a link standing where the
        // file belongs is refused and the mode of its target stays as it is. A missing file is
        // refused as well.
        auto st = fs::symlink_status(*p, ec);
        if (ec || !fs::is_regular_file(st)) return std::unexpected(fmt::format("{} is not a file", p->string()));
        // With add the other bits stay: a file of mode 0644 ends up as 0755.
        fs::permissions(*p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add | fs::perm_options::nofollow, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", p->string(), ec.message()));
        break;
      }
      case JavaFileInfo::Type::link: {
        fs::path target(info.target);
        // Both the folder that will hold the link and the place it points to must lie inside. A
        // relative target starts at the link's own folder, so bin/x -> ../lib/y stays inside while
        // bin/x -> ../../y leads out.
        if (info.target.empty() || target.is_absolute() || !leads_inside(p->parent_path(), root) ||
            !leads_inside(p->parent_path() / target, root)) {
          log::warn(kInstallJavaTarget, "Refusing link {} -> {}: it leads out of the runtime folder", path,
                    info.target);
          break;
        }
        // An older link is replaced, which lets an install be repeated, while a real file or
        // folder in its place is kept. The link itself is examined, so one whose target is missing
        // is still recognised and replaced.
        auto st = fs::symlink_status(*p, ec);
        if (fs::is_symlink(st)) {
          fs::remove(*p, ec);
        } else if (fs::exists(st)) {
          log::warn(kInstallJavaTarget, "Not replacing {} with a link", p->string());
          break;
        }
        fs::create_directories(p->parent_path(), ec);
        fs::create_symlink(target, *p, ec);
        // This also catches trouble in the two steps before: an old link that could not be removed
        // or a parent folder that is missing makes create_symlink fail.
        if (ec) return std::unexpected(fmt::format("{}: {}", p->string(), ec.message()));
        links.push_back(*p);
        break;
      }
    }
  }
  // A link checked alone can still lead out through another one made after it
  // ("a" -> "b/../x" while "b" becomes a link to the folder itself): check them
  // all again now that they exist, until no link needs removing.
  for (bool removed = true; removed;) {
    // Removing a link can change where the others lead, so a pass that removed one is followed by
    // another. The loop ends because each removal shortens the list.
    removed = false;
    for (auto it = links.begin(); it != links.end();) {
      if (leads_inside(*it, root)) {
        ++it;
        continue;
      }
      log::warn(kInstallJavaTarget, "Removing link {}: it leads out of the runtime folder", it->string());
      fs::remove(*it, ec);
      // erase returns the link after the removed one, so only links that are kept step the
      // iterator forward.
      it = links.erase(it);
      removed = true;
    }
  }
  return {};
}

// ---- installation --------------------------------------------------------------

namespace {

using K = RuntimeInstallError::Kind;

// Holds the whole body in memory, which is meant for the index and the manifest; the files of the
// runtime go through the download engine instead.
std::expected<std::string, RuntimeInstallError> fetch(const std::string& url, std::stop_token stop) {
  http::Request request{.method = "GET", .url = url};
  request.stop = stop;
  auto response = http::client().send(request);
  if (!response) return std::unexpected(RuntimeInstallError::of(K::Network, response.error().message));
  return std::move(response->body);
}

}  // namespace

// Gathers the folders, the index address and the current platform in one value, so the install
// functions take their settings from it and a caller can swap in another platform or index.
RuntimeInstall runtime_install_for(const folder::Context& context, std::string game_version,
                                   config::DownloadConfig download, download::DownloadState progress,
                                   std::stop_token stop) {
  const auto& location = context.location;
  return RuntimeInstall{.data_root = location.root,
                        .runtime_root = location.runtime,
                        .game_version = std::move(game_version),
                        .download = std::move(download),
                        .progress = std::move(progress),
                        .platform = platform::platform_info(),
                        .index_url = context.endpoints.java_runtime_index,
                        .stop = std::move(stop)};
}

// Finds the component a game version asks for and installs it. The version's JSON must already be
// stored as <id>/<id>.json in the versions folder, since it is read from disk and not fetched.
std::expected<void, RuntimeInstallError> install_java_runtime(const RuntimeInstall& install) {
  const auto& v = install.game_version;
  // The id becomes both a folder and a file name below, so it is checked before a path is built
  // from it.
  if (!core::is_plain_name(v))
    return std::unexpected(RuntimeInstallError::of(K::Io, fmt::format("invalid version id: {}", v)));
  auto dirs = version::game_directories(install.data_root);
  auto text = core::read_file(dirs.versions / v / (v + ".json"));
  if (!text) return std::unexpected(RuntimeInstallError::of(K::Io, text.error().message()));
  auto parsed = version::parse_version_json(*text);
  if (!parsed) return std::unexpected(RuntimeInstallError::of(K::JsonParse, parsed.error().text()));
  auto resolved_version = version::resolve_version(*parsed, dirs, {}, install.platform);
  if (!resolved_version) {
    return std::unexpected(RuntimeInstallError::of(K::ResolveVersionJsonFailed, resolved_version.error().text()));
  }
  return install_runtime_component(install, resolved_version->java_version.component);
}

// Each step returns on its first error. Nothing here takes back files that were already downloaded
// when a later step fails.
std::expected<void, RuntimeInstallError> install_runtime_component(const RuntimeInstall& install,
                                                                   std::string_view component) {
  auto index_text = fetch(install.index_url, install.stop);
  TOVEL_TRY(index_text);
  auto index = core::parse_json<MojangJavaVersionList>(*index_text);
  // Index or manifest text that does not parse is reported as Network; JsonParse is the kind for
  // the version JSON on disk.
  if (!index) return std::unexpected(RuntimeInstallError::of(K::Network, index.error().text()));

  auto build = choose_runtime_build(*index, component, install.platform);
  if (!build) return std::unexpected(RuntimeInstallError::of(K::NoSupportedJavaRuntime));
  // The folder follows the machine and not the chosen build: an arm64 Mac that fell back to an x64
  // build still gets it under macos_arm64.
  auto folder = java_platform_key(component, install.runtime_root, install.platform);
  if (!folder) return std::unexpected(RuntimeInstallError::of(K::NoSupportedJavaRuntime));

  auto manifest_text = fetch(build->manifest.url, install.stop);
  TOVEL_TRY(manifest_text);
  // The manifest decides which files are fetched and run, so it must be the one the index names.
  hash::Hasher hasher(hash::Checksum::Algorithm::Sha1);
  // Hashes the bytes as received; text parsed and written out again could give another digest.
  hasher.update(*manifest_text);
  if (manifest_text->size() != build->manifest.size ||
      !hash::digest_matches(hasher.finish_hex(), hash::Checksum::sha1(build->manifest.sha1))) {
    return std::unexpected(RuntimeInstallError::of(
        K::Network, fmt::format("the runtime manifest does not match its digest: {}", build->manifest.url)));
  }
  auto manifest = core::parse_json<Manifest>(*manifest_text);
  if (!manifest) return std::unexpected(RuntimeInstallError::of(K::Network, manifest.error().text()));

  auto tasks = runtime_download_tasks(*manifest, *folder);
  if (!tasks) return std::unexpected(RuntimeInstallError::of(K::Network, tasks.error()));
  const download::DownloadOptions options = config::download_options(install.download);
  // The tasks are moved away here and must not be used afterwards. The manifest stays whole,
  // because the layout step still needs it.
  auto downloaded = download::download_files(std::move(*tasks), options, install.progress, install.stop);
  if (!downloaded) {
    RuntimeInstallError e = RuntimeInstallError::of(K::Download, downloaded.error().display());
    // Kept beside the display text, so a caller can still examine the engine's own error.
    e.download = downloaded.error();
    return std::unexpected(std::move(e));
  }

  log::info(kInstallJavaTarget, "Creating links and setting permissions");
  // On Windows only the file entries take effect; directories and links of the manifest are not
  // created. The test uses the platform given in install, not the one this was built for.
  if (install.platform.os_family != OsFamily::Windows) {
    auto laid = apply_runtime_layout(*manifest, *folder);
    if (!laid) return std::unexpected(RuntimeInstallError::of(K::Io, laid.error()));
  }
  return {};
}

}  // namespace tovel::java_runtime
