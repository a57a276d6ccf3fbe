#include "tovel/instance/instance_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "regular_file.hpp"
#include "tovel/config/background_image.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/path_scope.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/core/uuid.hpp"
#include "tovel/instance/playtime.hpp"

namespace tovel::instance {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "instance";
constexpr std::string_view kConfigFile = "instance.toml";
constexpr std::string_view kInstallLock = ".install.lock";
constexpr std::string_view kBackground = "background";

std::error_code not_found() { return std::make_error_code(std::errc::no_such_file_or_directory); }

std::expected<std::string, InstanceError> render(const InstanceConfig& config) {
  auto text = serialize_instance_toml(config);
  if (!text) return std::unexpected(InstanceError::toml_serialize(text.error().message));
  return std::move(*text);
}

}  // namespace

bool is_valid_instance_id(std::string_view id) { return core::is_plain_name(id); }

std::expected<std::string, InstanceError> version_dir_name(const InstanceConfig& config) {
  const auto& runtime = config.runtime;
  std::string name;
  if (!runtime.mod_loader_type) {
    name = runtime.minecraft;
  } else {
    if (!runtime.mod_loader_version) return std::unexpected(InstanceError::invalid_config());
    const std::string& m = runtime.minecraft;
    const std::string& l = *runtime.mod_loader_version;
    switch (*runtime.mod_loader_type) {
      case ModLoaderType::Fabric:
        name = "fabric-loader-" + l + "-" + m;
        break;
      case ModLoaderType::Quilt:
        name = "quilt-loader-" + l + "-" + m;
        break;
      case ModLoaderType::Forge:
        name = m + "-forge-" + l;
        break;
      case ModLoaderType::Neoforge:
        name = "neoforge-" + l;
        break;
    }
  }
  // The name becomes a folder under `versions`: it must stay one plain component.
  if (!core::is_plain_name(name)) return std::unexpected(InstanceError::invalid_config());
  return name;
}

InstanceStore::InstanceStore(fs::path root, platform::OsFamily family) : root_(std::move(root)), family_(family) {}

std::expected<fs::path, InstanceError> InstanceStore::folder(std::string_view id) const {
  if (!is_valid_instance_id(id)) return std::unexpected(InstanceError::invalid_config());
  return root_ / fs::path(std::string(id));
}

std::optional<Instance> InstanceStore::build(const fs::path& dir, std::string id, std::string_view toml) const {
  if (!core::is_valid_utf8(toml)) return std::nullopt;
  auto config = deserialize_instance_toml(toml);
  if (!config) return std::nullopt;
  Instance instance;
  instance.config = std::move(*config);
  std::error_code ec;
  // A file or a folder of that name both mark the instance installed.
  instance.installed = fs::exists(dir / kInstallLock, ec) && !ec;
  instance.id = std::move(id);
  instance.last_played = read_last_played(dir, family_);
  instance.has_background = fs::is_regular_file(dir / kBackground, ec) && !ec;
  return instance;
}

std::expected<std::string, InstanceError> InstanceStore::create(const InstanceConfig& config,
                                                                const std::optional<std::string>& id) {
  std::string name = id ? *id : core::Uuid::random_v4().hyphenated();
  auto dir = folder(name);
  TOVEL_TRY(dir);
  // Rendered first, so that a record that cannot be written leaves nothing behind.
  auto text = render(config);
  TOVEL_TRY(text);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(*dir, ec))) {
    // The instance of that id is overwritten in place.
    if (auto written = core::write_file_atomic(*dir / kConfigFile, *text); !written) {
      return std::unexpected(InstanceError::io(written.error()));
    }
    log::info(kLog, "Created instance: {}", config.name);
    return name;
  }
  // The folders this call makes, the deepest first: a failed write (a full disk) takes them away again.
  std::vector<fs::path> made;
  for (auto p = root_; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    made.push_back(p);
  }
  // A new folder is filled under a temporary name and renamed into place
  // whole: a run killed meanwhile leaves no half-made instance, only a
  // temporary folder that the next start sweeps.
  auto staging = core::temp_sibling(*dir);
  bool staged = false;
  auto undo = [&] {
    std::error_code ignored;
    if (staged) fs::remove_all(staging, ignored);
    for (const auto& p : made) fs::remove(p, ignored);
  };
  fs::create_directories(root_, ec);
  if (!ec) staged = fs::create_directory(staging, ec);
  if (!ec && !staged) ec = std::make_error_code(std::errc::file_exists);
  if (ec) {
    undo();
    return std::unexpected(InstanceError::io(ec));
  }
  if (auto written = core::write_file_atomic(staging / kConfigFile, *text); !written) {
    undo();
    return std::unexpected(InstanceError::io(written.error()));
  }
  // An empty folder made meanwhile is replaced; one that holds anything is left as it is.
  if (::rename(staging.c_str(), dir->c_str()) != 0) {
    std::error_code failed(errno, std::generic_category());
    undo();
    return std::unexpected(InstanceError::io(failed));
  }
  log::info(kLog, "Created instance: {}", config.name);
  return name;
}

std::expected<std::vector<Instance>, InstanceError> InstanceStore::list(InstanceSortBy by) const {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return std::unexpected(InstanceError::io(ec));
  std::vector<Instance> instances;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(InstanceError::io(ec));
    std::error_code kind_ec;
    // A link to a folder does not count as an instance folder.
    auto kind = it->symlink_status(kind_ec);
    if (kind_ec || !fs::is_directory(kind)) continue;
    const fs::path& dir = it->path();
    auto name = dir.filename().native();
    // A new instance's folder is filled under a temporary name first.
    if (name.empty() || core::is_temporary_name(name)) continue;
    detail::RegularFile file(dir / kConfigFile);
    if (!file.is_open() || file.size() > kMaxListedConfigBytes) continue;
    auto text = file.read_all(kMaxListedConfigBytes);
    if (!text) continue;
    if (auto instance = build(dir, core::utf8_lossy(name), *text)) instances.push_back(std::move(*instance));
  }
  if (ec) return std::unexpected(InstanceError::io(ec));
  sort_instances(instances, by, [this](const Instance& instance) -> std::uint64_t {
    auto dir = folder(instance.id);
    if (!dir) return 0;
    return calculate_playtime(*dir).value_or(0);
  });
  log::info(kLog, "Loaded {} instances", instances.size());
  return instances;
}

std::optional<Instance> InstanceStore::get(std::string_view id) const {
  auto dir = folder(id);
  if (!dir) return std::nullopt;
  detail::RegularFile file(*dir / kConfigFile);
  if (!file.is_open()) return std::nullopt;
  auto text = file.read_all();
  if (!text) return std::nullopt;
  return build(*dir, std::string(id), *text);
}

std::expected<void, InstanceError> InstanceStore::update(std::string_view id, const InstanceConfig& config) {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  auto text = render(config);
  TOVEL_TRY(text);
  // The folder is not created: an instance deleted meanwhile stays deleted.
  if (auto written = core::write_file_atomic(*dir / kConfigFile, *text); !written) {
    return std::unexpected(InstanceError::io(written.error()));
  }
  log::info(kLog, "Updated instance: {}", config.name);
  return {};
}

std::expected<void, InstanceError> InstanceStore::remove(std::string_view id) {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  std::error_code ec;
  auto kind = fs::symlink_status(*dir, ec);
  if (ec) return std::unexpected(InstanceError::io(ec));
  if (!fs::exists(kind)) return std::unexpected(InstanceError::io(not_found()));
  // A link in the folder's place is removed itself, never what it points to.
  fs::remove_all(*dir, ec);
  if (ec) return std::unexpected(InstanceError::io(ec));
  log::info(kLog, "Deleted {}", id);
  return {};
}

std::size_t InstanceStore::sweep_interrupted_writes(std::stop_token stop) {
  // The folders of new instances that a run was still filling.
  std::size_t removed = core::sweep_stale_temporaries(root_);
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  for (; !ec && it != fs::directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
    std::error_code kind_ec;
    if (!fs::is_directory(it->symlink_status(kind_ec)) || kind_ec) continue;
    const fs::path& dir = it->path();
    bool had_entries = !fs::is_empty(dir, kind_ec);
    std::size_t swept = core::sweep_stale_temporaries_under(dir, stop);
    removed += swept;
    // A folder that held nothing but those (an instance an older build was
    // still making) goes too; one the player left empty stays.
    if (swept > 0 && had_entries && fs::is_empty(dir, kind_ec) && !kind_ec) fs::remove(dir, kind_ec);
  }
  return removed;
}

std::expected<void, InstanceError> InstanceStore::add_background(std::string_view id, const fs::path& source) {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  // Read whole and replaced atomically: a failed copy keeps the old picture.
  auto bytes = config::read_background_source(source);
  if (!bytes) return std::unexpected(InstanceError::io(bytes.error()));
  if (auto written = core::write_file_atomic(*dir / kBackground, *bytes); !written) {
    return std::unexpected(InstanceError::io(written.error()));
  }
  return {};
}

std::expected<fs::path, InstanceError> InstanceStore::background_path(std::string_view id) const {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  return *dir / kBackground;
}

std::expected<void, InstanceError> InstanceStore::remove_background(std::string_view id) {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  std::error_code ec;
  if (!fs::remove(*dir / kBackground, ec) && !ec) ec = not_found();
  if (ec) return std::unexpected(InstanceError::io(ec));
  return {};
}

std::expected<void, InstanceError> InstanceStore::remove_install_lock(std::string_view id) {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  std::error_code ec;
  fs::remove(*dir / kInstallLock, ec);
  if (ec) return std::unexpected(InstanceError::io(ec));
  return {};
}

std::expected<std::uint64_t, InstanceError> InstanceStore::playtime(std::string_view id) const {
  auto dir = folder(id);
  TOVEL_TRY(dir);
  return calculate_playtime(*dir);
}

}  // namespace tovel::instance
