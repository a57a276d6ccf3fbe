/*
 * Ties the members of each configuration record to their stored keys by handing key and member
 * pairs to a visitor. C is deduced, so one list can serve a const record being written and a
 * mutable one being read. Nested records such as `launch` are passed as single fields and have
 * lists of their own. The macros at the end register the records and choose what a missing key
 * means.
 */
#pragma once
// The one list of fields of each configuration record, in declaration order.
// The JSON and TOML readers and writers all walk these lists, so a field is
// named in one place only. A missing key keeps the field's default, except
// for the fields marked `required`.

#include "tovel/config/config.hpp"
#include "tovel/config/download_config.hpp"
#include "tovel/core/record.hpp"

namespace tovel::config {

using core::RecordOf;

// The strings are the stored keys. Renaming one makes existing files lose that setting: the old
// key is skipped as unknown and the new one reads as its default.
template <RecordOf<MirrorConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("libraries", c.libraries);
  v("assets", c.assets);
}

// The order matters too, since a record may be stored as an array of values: here the first is
// max_connections and the fourth use_system_proxy.
template <RecordOf<DownloadConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("max_connections", c.max_connections);
  v("max_download_speed", c.max_download_speed);
  v("mirror", c.mirror);
  v("use_system_proxy", c.use_system_proxy);
}

template <RecordOf<AppearanceConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("palette_follow_system", c.palette_follow_system);
  v("palette", c.palette);
  v("background_camera_move", c.background_camera_move);
  v("background_parallax", c.background_parallax);
  v("background_image", c.background_image);
}

template <RecordOf<AccessibilityConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("release_reminder", c.release_reminder);
  v("snapshot_reminder", c.snapshot_reminder);
  v("change_game_language", c.change_game_language);
  v("disable_animations", c.disable_animations);
  v("high_contrast_mode", c.high_contrast_mode);
}

template <RecordOf<Server> C, class V>
void for_each_field(C& c, V&& v) {
  // A server without an address is an error even though the record is registered with
  // KeepDefaults, while a missing port just stays absent. A visitor used on this record must offer
  // required() besides the plain call.
  v.required("ip", c.ip);
  v("port", c.port);
}

// A stored object holding only `width` still gives height 480 and max_memory 2048. In the array
// form `width` is the fourth value, so a field inserted above it would shift the later ones.
template <RecordOf<LaunchConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("auto_memory", c.auto_memory);
  v("max_memory", c.max_memory);
  v("server", c.server);
  v("width", c.width);
  v("height", c.height);
  v("fullscreen", c.fullscreen);
  v("extra_jvm_args", c.extra_jvm_args);
  v("extra_mc_args", c.extra_mc_args);
  v("is_demo", c.is_demo);
  v("ignore_invalid_minecraft_certificates", c.ignore_invalid_minecraft_certificates);
  v("ignore_patch_discrepancies", c.ignore_patch_discrepancies);
  v("extra_class_paths", c.extra_class_paths);
  v("gc", c.gc);
  v("launcher_name", c.launcher_name);
  v("wrap_command", c.wrap_command);
  v("execute_before_launch", c.execute_before_launch);
  v("execute_after_launch", c.execute_after_launch);
  v("skip_refresh_account", c.skip_refresh_account);
  v("skip_check_files", c.skip_check_files);
  v("quit_app_after_launch", c.quit_app_after_launch);
}

template <RecordOf<MusicConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v("enabled", c.enabled);
  v("resume_on_startup", c.resume_on_startup);
  v("show_visualizer", c.show_visualizer);
  v("pause_on_launch", c.pause_on_launch);
  // Correcting the spelling of these two keys would reset stored volumes to 100 and 25.
  v("main_volumn", c.main_volumn);
  v("main_volumn_background", c.main_volumn_background);
}

template <RecordOf<Config> C, class V>
void for_each_field(C& c, V&& v) {
  v("auto_update", c.auto_update);
  v("current_account", c.current_account);
  v("appearance", c.appearance);
  v("accessibility", c.accessibility);
  v("language", c.language);
  v("update_channel", c.update_channel);
  v("disabled_java_runtime", c.disabled_java_runtime);
  v("prefer_mojang_java", c.prefer_mojang_java);
  v("launch", c.launch);
  v("download", c.download);
  v("music", c.music);
}

}  // namespace tovel::config

namespace tovel::core {

// KeepDefaults lets a configuration written before a field existed still load, with that field at
// its default.
TOVEL_RECORD(config, MirrorConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, DownloadConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, AppearanceConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, AccessibilityConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, Server, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, LaunchConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, MusicConfig, MissingKeys::KeepDefaults)
TOVEL_RECORD(config, Config, MissingKeys::KeepDefaults)

}  // namespace tovel::core
