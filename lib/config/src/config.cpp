#include "tovel/config/config.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "defaulted_record.hpp"

namespace tovel::config {

using core::field;
using core::field_or_default;
using core::JsonReader;
using core::JsonResult;
using core::OJson;
using detail::read_defaulted_record;

namespace {

// Reading order matters: the older names come first, as they always have.
constexpr std::array<std::pair<std::string_view, UpdateChannel>, 6> kChannelNames{{
    {"Weekly", UpdateChannel::Nightly},
    {"nightly", UpdateChannel::Nightly},
    {"Release", UpdateChannel::Stable},
    {"stable", UpdateChannel::Stable},
    {"Snapshot", UpdateChannel::Beta},
    {"beta", UpdateChannel::Beta},
}};

constexpr std::array<GcType, 4> kGcTypes{GcType::Serial, GcType::Parallel, GcType::G1, GcType::Z};

// Reads a text naming one of an enumeration's values.
template <class E, class Parse>
JsonResult<void> read_enum(JsonReader& r, E& out, std::string_view expected, Parse parse) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != core::JsonKind::String) return std::unexpected(r.invalid_type(expected));
  auto text = r.read_string();
  if (!text) return std::unexpected(text.error());
  auto value = parse(*text);
  if (!value) return std::unexpected(r.error(fmt::format("unknown variant `{}`, {}", *text, expected)));
  out = *value;
  return {};
}

}  // namespace

std::string_view gc_type_name(GcType gc) {
  switch (gc) {
    case GcType::Serial: return "Serial";
    case GcType::Parallel: return "Parallel";
    case GcType::G1: return "G1";
    case GcType::Z: return "Z";
  }
  return "G1";
}

std::optional<GcType> parse_gc_type(std::string_view text) {
  for (auto gc : kGcTypes) {
    if (gc_type_name(gc) == text) return gc;
  }
  return std::nullopt;
}

std::string_view update_channel_name(UpdateChannel channel) {
  switch (channel) {
    case UpdateChannel::Nightly: return "nightly";
    case UpdateChannel::Stable: return "stable";
    case UpdateChannel::Beta: return "beta";
  }
  return "stable";
}

std::optional<UpdateChannel> parse_update_channel(std::string_view text) {
  for (const auto& [name, channel] : kChannelNames) {
    if (name == text) return channel;
  }
  return std::nullopt;
}

Config default_config() { return Config{}; }
AppearanceConfig default_appearance_config() { return AppearanceConfig{}; }
LaunchConfig default_launch_config() { return LaunchConfig{}; }

// ---- readers ------------------------------------------------------------------------

JsonResult<void> read_value(JsonReader& r, AppearanceConfig& v) {
  return read_defaulted_record(r, "AppearanceConfig",
                               {field_or_default("palette_follow_system", v.palette_follow_system),
                                field_or_default("palette", v.palette),
                                field_or_default("background_camera_move", v.background_camera_move),
                                field_or_default("background_parallax", v.background_parallax),
                                field_or_default("background_image", v.background_image)});
}

JsonResult<void> read_value(JsonReader& r, AccessibilityConfig& v) {
  return read_defaulted_record(r, "AccessibilityConfig",
                               {field_or_default("release_reminder", v.release_reminder),
                                field_or_default("snapshot_reminder", v.snapshot_reminder),
                                field_or_default("change_game_language", v.change_game_language),
                                field_or_default("disable_animations", v.disable_animations),
                                field_or_default("high_contrast_mode", v.high_contrast_mode)});
}

JsonResult<void> read_value(JsonReader& r, GcType& v) {
  return read_enum(r, v, "expected one of `Serial`, `Parallel`, `G1`, `Z`", parse_gc_type);
}

JsonResult<void> read_value(JsonReader& r, UpdateChannel& v) {
  return read_enum(r, v, "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`",
                   parse_update_channel);
}

JsonResult<void> read_value(JsonReader& r, Server& v) {
  return read_defaulted_record(r, "Server", {field("ip", v.ip), field_or_default("port", v.port)});
}

JsonResult<void> read_value(JsonReader& r, LaunchConfig& v) {
  return read_defaulted_record(
      r, "LaunchConfig",
      {field_or_default("auto_memory", v.auto_memory),
       field_or_default("max_memory", v.max_memory),
       field_or_default("server", v.server),
       field_or_default("width", v.width),
       field_or_default("height", v.height),
       field_or_default("fullscreen", v.fullscreen),
       field_or_default("extra_jvm_args", v.extra_jvm_args),
       field_or_default("extra_mc_args", v.extra_mc_args),
       field_or_default("is_demo", v.is_demo),
       field_or_default("ignore_invalid_minecraft_certificates", v.ignore_invalid_minecraft_certificates),
       field_or_default("ignore_patch_discrepancies", v.ignore_patch_discrepancies),
       field_or_default("extra_class_paths", v.extra_class_paths),
       field_or_default("gc", v.gc),
       field_or_default("launcher_name", v.launcher_name),
       field_or_default("wrap_command", v.wrap_command),
       field_or_default("execute_before_launch", v.execute_before_launch),
       field_or_default("execute_after_launch", v.execute_after_launch),
       field_or_default("skip_refresh_account", v.skip_refresh_account),
       field_or_default("skip_check_files", v.skip_check_files),
       field_or_default("quit_app_after_launch", v.quit_app_after_launch)});
}

JsonResult<void> read_value(JsonReader& r, MusicConfig& v) {
  return read_defaulted_record(r, "MusicConfig",
                               {field_or_default("enabled", v.enabled),
                                field_or_default("resume_on_startup", v.resume_on_startup),
                                field_or_default("show_visualizer", v.show_visualizer),
                                field_or_default("pause_on_launch", v.pause_on_launch),
                                field_or_default("main_volumn", v.main_volumn),
                                field_or_default("main_volumn_background", v.main_volumn_background)});
}

JsonResult<void> read_value(JsonReader& r, Config& v) {
  return read_defaulted_record(r, "Config",
                               {field_or_default("auto_update", v.auto_update),
                                field_or_default("current_account", v.current_account),
                                field_or_default("appearance", v.appearance),
                                field_or_default("accessibility", v.accessibility),
                                field_or_default("language", v.language),
                                field_or_default("update_channel", v.update_channel),
                                field_or_default("disabled_java_runtime", v.disabled_java_runtime),
                                field_or_default("prefer_mojang_java", v.prefer_mojang_java),
                                field_or_default("launch", v.launch),
                                field_or_default("download", v.download),
                                field_or_default("music", v.music)});
}

// ---- writers ------------------------------------------------------------------------

void to_json(OJson& j, const AppearanceConfig& v) {
  j = OJson::object();
  j["palette_follow_system"] = v.palette_follow_system;
  j["palette"] = v.palette;
  j["background_camera_move"] = v.background_camera_move;
  j["background_parallax"] = v.background_parallax;
  j["background_image"] = v.background_image;
}

void to_json(OJson& j, const AccessibilityConfig& v) {
  j = OJson::object();
  j["release_reminder"] = v.release_reminder;
  j["snapshot_reminder"] = v.snapshot_reminder;
  j["change_game_language"] = v.change_game_language;
  j["disable_animations"] = v.disable_animations;
  j["high_contrast_mode"] = v.high_contrast_mode;
}

void to_json(OJson& j, GcType v) { j = gc_type_name(v); }

void to_json(OJson& j, UpdateChannel v) { j = update_channel_name(v); }

void to_json(OJson& j, const Server& v) {
  j = OJson::object();
  j["ip"] = v.ip;
  j["port"] = v.port;
}

void to_json(OJson& j, const LaunchConfig& v) {
  j = OJson::object();
  j["auto_memory"] = v.auto_memory;
  j["max_memory"] = v.max_memory;
  j["server"] = serialize_server(v.server);
  j["width"] = v.width;
  j["height"] = v.height;
  j["fullscreen"] = v.fullscreen;
  j["extra_jvm_args"] = v.extra_jvm_args;
  j["extra_mc_args"] = v.extra_mc_args;
  j["is_demo"] = v.is_demo;
  j["ignore_invalid_minecraft_certificates"] = v.ignore_invalid_minecraft_certificates;
  j["ignore_patch_discrepancies"] = v.ignore_patch_discrepancies;
  j["extra_class_paths"] = v.extra_class_paths;
  j["gc"] = serialize_gc_type(v.gc);
  j["launcher_name"] = v.launcher_name;
  j["wrap_command"] = v.wrap_command;
  j["execute_before_launch"] = v.execute_before_launch;
  j["execute_after_launch"] = v.execute_after_launch;
  j["skip_refresh_account"] = v.skip_refresh_account;
  j["skip_check_files"] = v.skip_check_files;
  j["quit_app_after_launch"] = v.quit_app_after_launch;
}

void to_json(OJson& j, const MusicConfig& v) {
  j = OJson::object();
  j["enabled"] = v.enabled;
  j["resume_on_startup"] = v.resume_on_startup;
  j["show_visualizer"] = v.show_visualizer;
  j["pause_on_launch"] = v.pause_on_launch;
  j["main_volumn"] = v.main_volumn;
  j["main_volumn_background"] = v.main_volumn_background;
}

void to_json(OJson& j, const Config& v) {
  j = OJson::object();
  j["auto_update"] = v.auto_update;
  j["current_account"] = v.current_account;
  j["appearance"] = v.appearance;
  j["accessibility"] = v.accessibility;
  j["language"] = v.language;
  j["update_channel"] = v.update_channel;
  j["disabled_java_runtime"] = v.disabled_java_runtime;
  j["prefer_mojang_java"] = v.prefer_mojang_java;
  j["launch"] = v.launch;
  j["download"] = v.download;
  j["music"] = v.music;
}

OJson serialize_config_json(const Config& config) { return config; }

JsonResult<Config> deserialize_config_json(std::string_view text) { return core::parse_json<Config>(text); }

OJson serialize_server(const std::optional<Server>& server) {
  if (!server) return nullptr;
  return *server;
}

OJson serialize_gc_type(GcType gc) { return gc; }

}  // namespace tovel::config
