#pragma once
// The instances root: every folder under it holding a readable `instance.toml`
// is an instance, named by the folder. There is no index; the folders are the
// set of instances.
//
// An instance id comes from outside (the interface, an `Instance` argument),
// so it is checked as one plain folder name (core::is_plain_name) before any
// file is touched.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/instance/instance.hpp"
#include "tovel/instance/instance_error.hpp"
#include "tovel/instance/version_order.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::instance {

bool is_valid_instance_id(std::string_view id);

// The folder under `versions` that holds the version the instance launches:
// the game version, or the loader's version name built on it.
// InvalidInstanceConfig for a mod loader without a loader version, and for a
// name that would not be one plain folder name (a version id holding "/").
std::expected<std::string, InstanceError> version_dir_name(const InstanceConfig& config);

// An `instance.toml` larger than this is not listed.
inline constexpr std::uint64_t kMaxListedConfigBytes = 2'000'000;

class InstanceStore {
 public:
  explicit InstanceStore(std::filesystem::path root, platform::OsFamily family = platform::platform_info().os_family);

  const std::filesystem::path& root() const { return root_; }

  // The folder of an instance; InvalidInstanceConfig for an id that is not a plain name.
  std::expected<std::filesystem::path, InstanceError> folder(std::string_view id) const;

  // Writes a new instance (or overwrites the one of that id); without an id a
  // fresh lower-case UUID is used. Answers the id.
  std::expected<std::string, InstanceError> create(const InstanceConfig& config, const std::optional<std::string>& id);
  // Io when the root cannot be listed or a listing step fails; folders that
  // hold no valid instance are passed over silently.
  std::expected<std::vector<Instance>, InstanceError> list(InstanceSortBy by) const;
  // Absent for a bad id or an unreadable or invalid `instance.toml`.
  std::optional<Instance> get(std::string_view id) const;
  // Replaces `instance.toml`; the folder must already exist.
  std::expected<void, InstanceError> update(std::string_view id, const InstanceConfig& config);
  std::expected<void, InstanceError> remove(std::string_view id);

  std::expected<void, InstanceError> add_background(std::string_view id, const std::filesystem::path& source);
  // Whether the file exists or not.
  std::expected<std::filesystem::path, InstanceError> background_path(std::string_view id) const;
  std::expected<void, InstanceError> remove_background(std::string_view id);
  // A missing lock is no error.
  std::expected<void, InstanceError> remove_install_lock(std::string_view id);
  std::expected<std::uint64_t, InstanceError> playtime(std::string_view id) const;

  // What runs that ended mid-write (a kill) left among the instances, once
  // their process is gone: folders of new instances not yet in place, temporary
  // copies inside instance folders (at any depth, links not followed) and
  // instance folders that held nothing else. Ends early when `stop` is
  // requested; answers how many entries went.
  std::size_t sweep_interrupted_writes(std::stop_token stop = {});

 private:
  // The record of a folder whose `instance.toml` text is already read.
  std::optional<Instance> build(const std::filesystem::path& dir, std::string id, std::string_view toml) const;

  std::filesystem::path root_;
  platform::OsFamily family_;
};

}  // namespace tovel::instance
