#pragma once
// Where everything the launcher keeps lives: one data root and its layout,
// computed once per process. Computing it creates the per-run temporary folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/json_fwd.hpp"
#include "tovel/core/plain_name.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::folder {

struct DataLocation {
  std::filesystem::path root;
  std::filesystem::path accounts;
  std::filesystem::path authlib_injector;
  std::filesystem::path instances;
  std::filesystem::path cache;
  std::filesystem::path logs;
  std::filesystem::path resources;
  std::filesystem::path music;
  std::filesystem::path runtime;
  std::filesystem::path temp;
  std::filesystem::path config;
};

// What the layout is computed from; tests pass their own.
struct LayoutInputs {
  platform::OsFamily family = platform::build_os_family();
  std::function<std::optional<std::string>(const char*)> getenv;  // null: the process environment
  std::filesystem::path system_temp;                              // empty: the system's temporary directory
  std::string temp_name;                                          // empty: "tovel-launcher-" + fresh UUID
};

enum class LayoutError { NoHome, NoAppData };

// The layout without touching the disk; fails when HOME (APPDATA on Windows) is missing or not UTF-8.
std::expected<DataLocation, LayoutError> layout_for(const LayoutInputs& inputs);

// The layout of this process, with its temporary folder created (0700); fatal on failure.
DataLocation compute_data_location();

// The process-wide layout; the first call computes it.
const DataLocation& data_location();

// Creates the music folder (and the root) — fatal on failure — and rewrites
// launcher_profiles.json (an error line on failure, start-up goes on).
void prepare_data_folder();
void prepare_data_folder(const DataLocation& location);

// The fixed 137-byte launcher_profiles.json the Forge installers look for.
extern const std::string_view kLauncherProfiles;

// {"root": ..., ... "config": ...}; fails for a path that is not valid UTF-8.
std::expected<core::OJson, std::string> data_location_json(const DataLocation& location);

// Removes the per-run temporary folder; logs "Temporary files cleared" or the error line.
void clear_temp_folder();

// The per-run temporary folders that earlier runs left beside `location.temp`
// when they ended without their exit steps (a kill, a crash), with what they
// hold (the game's argument file among it). Each names its run's process in a
// file of its own and goes only once that process is gone; only the player's
// own folders are touched, and no link is followed. Answers how many went.
std::size_t sweep_dead_temp_folders(const DataLocation& location);

// An instance's folder under `instances`, for an id from outside: only a
// plain name (core::is_plain_name) names one. Otherwise the rejection every
// command answers for such an id, whichever plugin it reached: the instance
// plugin's {"kind": "InvalidInstanceConfig"}.
std::expected<std::filesystem::path, core::OJson> instance_folder(const std::filesystem::path& instances,
                                                                  std::string_view id);

// An instance id from the page, refused at the command's boundary with the
// answer instance_folder gives.
struct InstanceIdRefusal {
  static core::OJson refusal();
};
using InstanceId = core::PlainName<InstanceIdRefusal>;

inline std::filesystem::path instance_folder(const std::filesystem::path& instances, const InstanceId& id) {
  return instances / id.value;
}

}  // namespace tovel::folder
