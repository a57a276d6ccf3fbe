#pragma once
// The launcher configuration: every setting the player can change, plus the
// account that launches use. The interface holds the live copy and sends the
// whole record back on every change; the back end keeps none.
//
// A default-constructed record holds the defaults, and a missing key of either
// stored form reads as its default.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/config/download_config.hpp"
#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"

namespace tovel::config {

struct AppearanceConfig {
  bool palette_follow_system = true;
  std::string palette = "Mocha";
  bool background_camera_move = true;
  bool background_parallax = true;
  // File name relative to the data root.
  std::optional<std::string> background_image;

  bool operator==(const AppearanceConfig&) const = default;
};

struct AccessibilityConfig {
  bool release_reminder = false;
  bool snapshot_reminder = false;
  bool change_game_language = true;
  bool disable_animations = false;
  bool high_contrast_mode = false;

  bool operator==(const AccessibilityConfig&) const = default;
};

enum class GcType { Serial, Parallel, G1, Z };
inline constexpr std::array<core::EnumName<GcType>, 4> kGcTypeNames{{
    {GcType::Serial, "Serial"},
    {GcType::Parallel, "Parallel"},
    {GcType::G1, "G1"},
    {GcType::Z, "Z"},
}};
constexpr const auto& enum_names(GcType) { return kGcTypeNames; }

std::string_view gc_type_name(GcType gc);

struct Server {
  std::string ip;
  std::optional<std::uint16_t> port;

  bool operator==(const Server&) const = default;
};

struct LaunchConfig {
  bool auto_memory = true;
  std::uint64_t max_memory = 2048;  // megabytes
  std::optional<Server> server;
  std::uint64_t width = 854;
  std::uint64_t height = 480;
  bool fullscreen = false;
  std::string extra_jvm_args;
  std::string extra_mc_args;
  bool is_demo = false;
  bool ignore_invalid_minecraft_certificates = false;
  bool ignore_patch_discrepancies = false;
  std::string extra_class_paths;
  GcType gc = GcType::G1;
  std::string launcher_name = "Tovel_Launcher";
  std::string wrap_command;
  std::string execute_before_launch;
  std::string execute_after_launch;
  bool skip_refresh_account = false;
  bool skip_check_files = false;
  bool quit_app_after_launch = false;

  bool operator==(const LaunchConfig&) const = default;
};

struct MusicConfig {
  bool enabled = false;
  bool resume_on_startup = true;
  bool show_visualizer = true;
  bool pause_on_launch = false;
  // The stored key names are spelled so.
  std::uint8_t main_volumn = 100;
  std::uint8_t main_volumn_background = 25;

  bool operator==(const MusicConfig&) const = default;
};

// The self-update channel; its name is a path element of the update address.
enum class UpdateChannel { Nightly, Stable, Beta };
// The written names; reading also takes the older ones (see parse_update_channel).
inline constexpr std::array<core::EnumName<UpdateChannel>, 3> kUpdateChannelNames{{
    {UpdateChannel::Nightly, "nightly"},
    {UpdateChannel::Stable, "stable"},
    {UpdateChannel::Beta, "beta"},
}};
constexpr const auto& enum_names(UpdateChannel) { return kUpdateChannelNames; }

// "nightly", "stable", "beta".
std::string_view update_channel_name(UpdateChannel channel);
// Also takes the older names "Weekly", "Release" and "Snapshot".
std::optional<UpdateChannel> parse_update_channel(std::string_view text);
std::optional<GcType> parse_gc_type(std::string_view text);

struct Config {
  bool auto_update = true;
  std::optional<account::Account> current_account;
  AppearanceConfig appearance;
  AccessibilityConfig accessibility;
  // A game-language code; absent follows the system language.
  std::optional<std::string> language;
  UpdateChannel update_channel = UpdateChannel::Stable;
  std::vector<std::string> disabled_java_runtime;
  bool prefer_mojang_java = true;
  LaunchConfig launch;
  DownloadConfig download;
  MusicConfig music;

  bool operator==(const Config&) const = default;
};

Config default_config();
AppearanceConfig default_appearance_config();
LaunchConfig default_launch_config();

// ---- JSON form ----------------------------------------------------------------
// Every key is written; absent optional values are null. Reading takes objects
// (missing keys default, unknown keys skipped) or arrays of values in key order.

core::JsonResult<void> read_value(core::JsonReader& r, AppearanceConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, AccessibilityConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, GcType& out);
core::JsonResult<void> read_value(core::JsonReader& r, Server& out);
core::JsonResult<void> read_value(core::JsonReader& r, LaunchConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, MusicConfig& out);
core::JsonResult<void> read_value(core::JsonReader& r, UpdateChannel& out);
core::JsonResult<void> read_value(core::JsonReader& r, Config& out);

void to_json(core::OJson& j, const AppearanceConfig& v);
void to_json(core::OJson& j, const AccessibilityConfig& v);
void to_json(core::OJson& j, GcType v);
void to_json(core::OJson& j, const Server& v);
void to_json(core::OJson& j, const LaunchConfig& v);
void to_json(core::OJson& j, const MusicConfig& v);
void to_json(core::OJson& j, UpdateChannel v);
void to_json(core::OJson& j, const Config& v);

core::OJson serialize_config_json(const Config& config);
core::JsonResult<Config> deserialize_config_json(std::string_view text);

// The writers shared with the instance records: a server (null when absent)
// and a collector name.
core::OJson serialize_server(const std::optional<Server>& server);
core::OJson serialize_gc_type(GcType gc);

}  // namespace tovel::config
