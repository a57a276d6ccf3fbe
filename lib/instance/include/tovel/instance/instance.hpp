#pragma once
// An instance: one game setup in a folder of its own under the instances root.
// `InstanceConfig` is what the player chose, stored as `instance.toml`;
// `Instance` is how the interface and the install and launch tasks receive it.
//
// Both stored forms follow one set of rules: keys in any order, unknown keys
// skipped, a missing required key refused. An absent optional value is left
// out of the TOML text and written as null in JSON (every key is written).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/config/config.hpp"
#include "tovel/config/toml_reader.hpp"
#include "tovel/config/toml_writer.hpp"
#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"

namespace tovel::instance {

enum class ModLoaderType { Fabric, Quilt, Forge, Neoforge };
inline constexpr std::array<core::EnumName<ModLoaderType>, 4> kModLoaderNames{{
    {ModLoaderType::Fabric, "Fabric"},
    {ModLoaderType::Quilt, "Quilt"},
    {ModLoaderType::Forge, "Forge"},
    {ModLoaderType::Neoforge, "Neoforge"},
}};
constexpr const auto& enum_names(ModLoaderType) { return kModLoaderNames; }

// "Fabric", "Quilt", "Forge", "Neoforge": the only spellings read back.
std::string_view mod_loader_name(ModLoaderType type);
std::optional<ModLoaderType> parse_mod_loader(std::string_view text);

struct InstanceRuntime {
  std::string minecraft;  // the game version id
  std::optional<ModLoaderType> mod_loader_type;
  std::optional<std::string> mod_loader_version;

  bool operator==(const InstanceRuntime&) const = default;
};

// This instance's launch settings. Each present value takes the place of the
// launcher-wide setting of the same name; `java_path` has no launcher-wide
// counterpart, and the launch does not look at the interface's switch.
struct InstanceLaunchConfig {
  bool enable_instance_specific_settings = false;
  std::optional<std::string> java_path;
  std::optional<bool> auto_memory;
  std::optional<std::uint64_t> max_memory;
  std::optional<config::Server> server;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::optional<bool> fullscreen;
  std::optional<std::string> extra_jvm_args;
  std::optional<std::string> extra_mc_args;
  std::optional<bool> is_demo;
  std::optional<bool> ignore_invalid_minecraft_certificates;
  std::optional<bool> ignore_patch_discrepancies;
  std::optional<std::string> extra_class_paths;
  std::optional<config::GcType> gc;
  std::optional<std::string> launcher_name;
  std::optional<std::string> wrap_command;
  std::optional<std::string> execute_before_launch;
  std::optional<std::string> execute_after_launch;
  std::optional<bool> skip_check_files;
  std::optional<bool> quit_app_after_launch;

  bool operator==(const InstanceLaunchConfig&) const = default;
};

// The launcher-wide settings with this instance's present values put in place.
config::LaunchConfig apply_instance_launch_config(config::LaunchConfig base, const InstanceLaunchConfig& own);

struct InstanceConfig {
  std::string name;
  std::optional<std::string> icon;  // kept for the interface only
  InstanceRuntime runtime;
  std::optional<std::vector<std::string>> group;  // labels; "starred" marks a favourite
  InstanceLaunchConfig launch_config;
  bool use_as_launcher_background = false;

  bool operator==(const InstanceConfig&) const = default;
};

struct Instance {
  InstanceConfig config;
  bool installed = false;                    // `.install.lock` is in the folder
  std::string id;                            // the folder's name
  std::optional<std::uint64_t> last_played;  // milliseconds since the epoch
  bool has_background = false;

  bool operator==(const Instance&) const = default;
};

// ---- JSON form ------------------------------------------------------------------

core::JsonResult<void> read_value(core::JsonReader& r, ModLoaderType& out);
core::JsonResult<void> read_value(core::JsonReader& r, InstanceRuntime& out);
core::JsonResult<void> read_value(core::JsonReader& r, InstanceLaunchConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, InstanceConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, Instance& out);

void to_json(core::OJson& j, ModLoaderType v);
void to_json(core::OJson& j, const InstanceRuntime& v);
void to_json(core::OJson& j, const InstanceLaunchConfig& v);
void to_json(core::OJson& j, const InstanceConfig& v);
void to_json(core::OJson& j, const Instance& v);

// ---- instance.toml ------------------------------------------------------------------
// Root keys first (name, icon, group, use_as_launcher_background), then
// [runtime], then [launch_config] and, when a server is set,
// [launch_config.server]. A group of two or more labels takes a line each.

std::expected<std::string, config::TomlSerializeError> serialize_instance_toml(const InstanceConfig& config);
config::TomlResult<InstanceConfig> deserialize_instance_toml(std::string_view text);

}  // namespace tovel::instance
