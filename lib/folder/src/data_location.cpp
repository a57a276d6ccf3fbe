#include "tovel/folder/data_location.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error_record.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/process.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/core/uuid.hpp"
#include "tovel/folder/data_location_fields.hpp"

namespace tovel::folder {

const std::string_view kLauncherProfiles =
    "{\r\n"
    "    \"selectedProfile\": \"(Default)\",\r\n"
    "    \"profiles\": {\r\n"
    "        \"(Default)\": {\r\n"
    "            \"name\": \"(Default)\"\r\n"
    "        }\r\n"
    "    }\r\n"
    "}\r\n";

namespace {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

constexpr std::string_view kTempPrefix = "tovel-launcher-";
// In each per-run folder: the id of the process whose folder it is.
constexpr const char* kOwnerFile = ".pid";

// Written once the folder is made; a folder without it is never swept.
void write_owner(const std::filesystem::path& temp) {
  int fd = ::open((temp / kOwnerFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  auto pid = std::to_string(::getpid());
  [[maybe_unused]] auto written = ::write(fd, pid.data(), pid.size());
  ::close(fd);
}

// The process a per-run folder names: read from a regular file of the
// player's own, never through a link.
std::optional<int> folder_owner(int folder, uid_t user) {
  int fd = ::openat(folder, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[24];
  struct ::stat st {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user) n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  int pid = 0;
  auto [end, ec] = std::from_chars(text, text + n, pid);
  if (ec != std::errc{} || end != text + n || pid <= 0) return std::nullopt;
  return pid;
}

std::optional<std::string> env_value(const LayoutInputs& in, const char* name) {
  std::optional<std::string> v;
  if (in.getenv) {
    v = in.getenv(name);
  } else if (const char* raw = std::getenv(name)) {
    v = std::string(raw);
  }
  if (v && !core::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// Read here rather than through temp_directory_path(), which throws when the
// folder does not exist yet: it is created with its parents at start-up.
std::filesystem::path system_temp(const LayoutInputs& in) {
  if (!in.system_temp.empty()) return in.system_temp;
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (auto v = env_value(in, name); v && !v->empty()) return *v;
  }
  return "/tmp";
}

}  // namespace

std::expected<DataLocation, LayoutError> layout_for(const LayoutInputs& in) {
  const bool windows = in.family == platform::OsFamily::Windows;
  // Windows paths are joined with backslashes even when this code runs elsewhere (tests).
  auto join = [&](const std::filesystem::path& base, std::string_view name) {
    if (windows) return std::filesystem::path(base.string() + "\\" + std::string(name));
    return base / name;
  };
  DataLocation d;
  if (windows) {
    auto appdata = env_value(in, "APPDATA");
    if (!appdata) return std::unexpected(LayoutError::NoAppData);
    d.root = join(*appdata, "tovel");
  } else {
    auto home = env_value(in, "HOME");
    if (!home) return std::unexpected(LayoutError::NoHome);
    d.root = join(*home, in.family == platform::OsFamily::Linux ? ".tovel" : "tovel");
  }
  auto temp_base = system_temp(in);
  d.temp = join(temp_base,
                in.temp_name.empty() ? std::string(kTempPrefix) + core::Uuid::random_v4().hyphenated() : in.temp_name);
  d.accounts = join(d.root, "accounts");
  d.authlib_injector = join(d.root, "authlib-injector.jar");
  d.instances = join(d.root, "instances");
  d.runtime = join(d.root, "runtime");
  d.music = join(d.root, "music");
  if (windows) {
    d.cache = join(d.root, "cache");
  } else if (auto home = env_value(in, "HOME")) {
    d.cache = join(join(*home, ".cache"), "tovel-launcher");
  } else {
    d.cache = join(d.root, "cache");
  }
  d.resources = join(d.root, "resources");
  d.logs = join(d.root, "logs");
  d.config = join(d.root, "config.toml");
  return d;
}

DataLocation compute_data_location() {
  auto d = layout_for(LayoutInputs{});
  if (!d) {
    fatal(d.error() == LayoutError::NoHome ? "Could not found home" : "Could not found APP_DATA directory");
  }
  std::error_code ec;
  std::filesystem::create_directories(d->temp.parent_path(), ec);
  // Private to the player: other users of the machine must not read or plant files here.
  if (::mkdir(d->temp.c_str(), 0700) != 0) fatal("Could not create temp dir");
  write_owner(d->temp);
  return *d;
}

const DataLocation& data_location() {
  static const DataLocation location = compute_data_location();
  return location;
}

void prepare_data_folder() { prepare_data_folder(data_location()); }

void prepare_data_folder(const DataLocation& location) {
  std::error_code ec;
  std::filesystem::create_directories(location.music, ec);
  if (ec) fatal("Unable to create application data directory");
  // Saves cut short (a crash, a kill) leave temporary copies of the settings
  // and stores, tokens included; nobody will finish them.
  core::sweep_stale_temporaries(location.root);
  core::sweep_stale_temporaries(location.accounts);
  // A plain overwrite: a read-only file is left as the player made it, and the
  // fixed text is written again at every start anyway. Opened without
  // blocking and written only when it is a regular file: a FIFO in its place
  // must not hold up the start.
  auto path = location.root / "launcher_profiles.json";
  bool ok = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  struct ::stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0) {
    ok = ::write(fd, kLauncherProfiles.data(), kLauncherProfiles.size()) ==
         static_cast<ssize_t>(kLauncherProfiles.size());
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) log::error("folder", "Unable to override launcher_profile.json, forge may not install properly");
}

std::expected<core::OJson, std::string> data_location_json(const DataLocation& d) {
  bool valid = true;
  for_each_field(d, [&](std::string_view, const std::filesystem::path& path) {
    valid = valid && core::is_valid_utf8(path.native());
  });
  if (!valid) return std::unexpected("path contains invalid UTF-8 characters");
  core::OJson j;
  core::write_record_fields(j, d);
  return j;
}

void clear_temp_folder() {
  const auto& temp = data_location().temp;
  std::error_code ec;
  if (!std::filesystem::exists(temp, ec)) return;
  std::filesystem::remove_all(temp, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return;
    log::error("tovel_launcher", "Could not clear temp foler");
    return;
  }
  log::info("tovel_launcher", "Temporary files cleared");
}

std::size_t sweep_dead_temp_folders(const DataLocation& location) {
  const auto own = location.temp.filename().string();
  const uid_t user = ::geteuid();
  int base = ::open(location.temp.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return 0;
  DIR* dir = ::fdopendir(base);
  if (!dir) {
    ::close(base);
    return 0;
  }
  std::size_t removed = 0;
  while (const auto* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kTempPrefix) || name == own) continue;
    // Another user's folder, or a link in a shared temporary folder, is none of this run's business.
    struct ::stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != user) {
      continue;
    }
    int folder = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    auto owner = folder_owner(folder, user);
    ::close(folder);
    if (!owner || !core::process_gone(*owner)) continue;
    if (!core::remove_tree_at(::dirfd(dir), entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::expected<std::filesystem::path, core::OJson> instance_folder(const std::filesystem::path& instances,
                                                                  std::string_view id) {
  if (!core::is_plain_name(id)) return std::unexpected(InstanceIdRefusal::refusal());
  return instances / std::filesystem::path(std::string(id));
}

core::OJson InstanceIdRefusal::refusal() { return core::error_record("InvalidInstanceConfig"); }

}  // namespace tovel::folder
