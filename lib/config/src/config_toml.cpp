#include "tovel/config/config_toml.hpp"

#include <fmt/format.h>

#include "tovel/config/account_toml.hpp"

namespace tovel::config {

namespace {

// Every key of the configuration may be missing.
template <class T>
TomlField key(std::string_view name, T& target) {
  return toml_field_or_default(name, target, toml_reader<T>());
}

template <class T>
TomlField optional_key(std::string_view name, std::optional<T>& target) {
  return toml_field_or_default(name, target, toml_optional(toml_reader<T>()));
}

TomlField list_key(std::string_view name, std::vector<std::string>& target) {
  return toml_field_or_default(name, target, toml_list(toml_reader<std::string>()));
}

template <class E, class Parse>
TomlResult<void> read_enum(const toml::node& n, E& out, std::string_view expected, Parse parse) {
  const auto* s = n.as_string();
  if (!s) return std::unexpected(toml_invalid_type(n, expected));
  auto value = parse(s->get());
  if (!value) return std::unexpected(toml_error(n, fmt::format("unknown variant `{}`, {}", s->get(), expected)));
  out = *value;
  return {};
}

void write_launch(TomlTable& t, const LaunchConfig& v) {
  t.set_bool("auto_memory", v.auto_memory);
  t.set_uint("max_memory", v.max_memory);
  serialize_server_toml(t, v.server);
  t.set_uint("width", v.width);
  t.set_uint("height", v.height);
  t.set_bool("fullscreen", v.fullscreen);
  t.set_string("extra_jvm_args", v.extra_jvm_args);
  t.set_string("extra_mc_args", v.extra_mc_args);
  t.set_bool("is_demo", v.is_demo);
  t.set_bool("ignore_invalid_minecraft_certificates", v.ignore_invalid_minecraft_certificates);
  t.set_bool("ignore_patch_discrepancies", v.ignore_patch_discrepancies);
  t.set_string("extra_class_paths", v.extra_class_paths);
  t.set_string("gc", serialize_gc_type_toml(v.gc));
  t.set_string("launcher_name", v.launcher_name);
  t.set_string("wrap_command", v.wrap_command);
  t.set_string("execute_before_launch", v.execute_before_launch);
  t.set_string("execute_after_launch", v.execute_after_launch);
  t.set_bool("skip_refresh_account", v.skip_refresh_account);
  t.set_bool("skip_check_files", v.skip_check_files);
  t.set_bool("quit_app_after_launch", v.quit_app_after_launch);
}

}  // namespace

void serialize_server_toml(TomlTable& parent, const std::optional<Server>& server) {
  if (!server) return;
  auto& t = parent.table("server");
  t.set_string("ip", server->ip);
  if (server->port) t.set_uint("port", *server->port);
}

std::string serialize_gc_type_toml(GcType gc) { return std::string(gc_type_name(gc)); }

std::expected<std::string, TomlSerializeError> serialize_config_toml(const Config& c) {
  TomlTable root;
  root.set_bool("auto_update", c.auto_update);
  if (c.current_account) serialize_account_toml(root.table("current_account"), *c.current_account);

  auto& appearance = root.table("appearance");
  appearance.set_bool("palette_follow_system", c.appearance.palette_follow_system);
  appearance.set_string("palette", c.appearance.palette);
  appearance.set_bool("background_camera_move", c.appearance.background_camera_move);
  appearance.set_bool("background_parallax", c.appearance.background_parallax);
  if (c.appearance.background_image) appearance.set_string("background_image", *c.appearance.background_image);

  auto& accessibility = root.table("accessibility");
  accessibility.set_bool("release_reminder", c.accessibility.release_reminder);
  accessibility.set_bool("snapshot_reminder", c.accessibility.snapshot_reminder);
  accessibility.set_bool("change_game_language", c.accessibility.change_game_language);
  accessibility.set_bool("disable_animations", c.accessibility.disable_animations);
  accessibility.set_bool("high_contrast_mode", c.accessibility.high_contrast_mode);

  if (c.language) root.set_string("language", *c.language);
  root.set_string("update_channel", std::string(update_channel_name(c.update_channel)));
  root.set_strings("disabled_java_runtime", c.disabled_java_runtime);
  root.set_bool("prefer_mojang_java", c.prefer_mojang_java);

  write_launch(root.table("launch"), c.launch);

  auto& download = root.table("download");
  download.set_uint("max_connections", c.download.max_connections);
  download.set_uint("max_download_speed", c.download.max_download_speed);
  auto& mirror = download.table("mirror");
  mirror.set_strings("libraries", c.download.mirror.libraries);
  mirror.set_strings("assets", c.download.mirror.assets);
  download.set_bool("use_system_proxy", c.download.use_system_proxy);

  auto& music = root.table("music");
  music.set_bool("enabled", c.music.enabled);
  music.set_bool("resume_on_startup", c.music.resume_on_startup);
  music.set_bool("show_visualizer", c.music.show_visualizer);
  music.set_bool("pause_on_launch", c.music.pause_on_launch);
  music.set_uint("main_volumn", c.music.main_volumn);
  music.set_uint("main_volumn_background", c.music.main_volumn_background);

  return emit_toml(root);
}

TomlResult<Config> deserialize_config_toml(std::string_view text) {
  auto doc = parse_toml(text);
  if (!doc) return std::unexpected(doc.error());
  Config config;
  if (auto e = read_toml(*doc, config); !e) return std::unexpected(e.error());
  return config;
}

TomlResult<void> read_toml(const toml::node& n, GcType& out) {
  return read_enum(n, out, "expected one of `Serial`, `Parallel`, `G1`, `Z`", parse_gc_type);
}

TomlResult<void> read_toml(const toml::node& n, UpdateChannel& out) {
  return read_enum(n, out, "expected one of `Weekly`, `nightly`, `Release`, `stable`, `Snapshot`, `beta`",
                   parse_update_channel);
}

TomlResult<void> read_toml(const toml::node& n, Server& v) {
  return read_toml_record(n, "Server",
                          {toml_field("ip", v.ip, toml_reader<std::string>()), optional_key("port", v.port)});
}

TomlResult<void> read_toml(const toml::node& n, AppearanceConfig& v) {
  return read_toml_record(n, "AppearanceConfig",
                          {key("palette_follow_system", v.palette_follow_system), key("palette", v.palette),
                           key("background_camera_move", v.background_camera_move),
                           key("background_parallax", v.background_parallax),
                           optional_key("background_image", v.background_image)});
}

TomlResult<void> read_toml(const toml::node& n, AccessibilityConfig& v) {
  return read_toml_record(n, "AccessibilityConfig",
                          {key("release_reminder", v.release_reminder), key("snapshot_reminder", v.snapshot_reminder),
                           key("change_game_language", v.change_game_language),
                           key("disable_animations", v.disable_animations),
                           key("high_contrast_mode", v.high_contrast_mode)});
}

TomlResult<void> read_toml(const toml::node& n, LaunchConfig& v) {
  return read_toml_record(
      n, "LaunchConfig",
      {key("auto_memory", v.auto_memory),
       key("max_memory", v.max_memory),
       optional_key("server", v.server),
       key("width", v.width),
       key("height", v.height),
       key("fullscreen", v.fullscreen),
       key("extra_jvm_args", v.extra_jvm_args),
       key("extra_mc_args", v.extra_mc_args),
       key("is_demo", v.is_demo),
       key("ignore_invalid_minecraft_certificates", v.ignore_invalid_minecraft_certificates),
       key("ignore_patch_discrepancies", v.ignore_patch_discrepancies),
       key("extra_class_paths", v.extra_class_paths),
       key("gc", v.gc),
       key("launcher_name", v.launcher_name),
       key("wrap_command", v.wrap_command),
       key("execute_before_launch", v.execute_before_launch),
       key("execute_after_launch", v.execute_after_launch),
       key("skip_refresh_account", v.skip_refresh_account),
       key("skip_check_files", v.skip_check_files),
       key("quit_app_after_launch", v.quit_app_after_launch)});
}

TomlResult<void> read_toml(const toml::node& n, MirrorConfig& v) {
  return read_toml_record(n, "MirrorConfig", {list_key("libraries", v.libraries), list_key("assets", v.assets)});
}

TomlResult<void> read_toml(const toml::node& n, DownloadConfig& v) {
  return read_toml_record(n, "DownloadConfig",
                          {key("max_connections", v.max_connections),
                           key("max_download_speed", v.max_download_speed), key("mirror", v.mirror),
                           key("use_system_proxy", v.use_system_proxy)});
}

TomlResult<void> read_toml(const toml::node& n, MusicConfig& v) {
  return read_toml_record(n, "MusicConfig",
                          {key("enabled", v.enabled), key("resume_on_startup", v.resume_on_startup),
                           key("show_visualizer", v.show_visualizer), key("pause_on_launch", v.pause_on_launch),
                           key("main_volumn", v.main_volumn),
                           key("main_volumn_background", v.main_volumn_background)});
}

TomlResult<void> read_toml(const toml::node& n, Config& v) {
  return read_toml_record(
      n, "Config",
      {key("auto_update", v.auto_update),
       toml_field_or_default("current_account", v.current_account,
                             TomlReader<std::optional<account::Account>>(
                                 [](const toml::node& value, std::optional<account::Account>& out) -> TomlResult<void> {
                                   auto a = deserialize_account(value);
                                   if (!a) return std::unexpected(a.error());
                                   out = std::move(*a);
                                   return {};
                                 })),
       key("appearance", v.appearance),
       key("accessibility", v.accessibility),
       optional_key("language", v.language),
       key("update_channel", v.update_channel),
       list_key("disabled_java_runtime", v.disabled_java_runtime),
       key("prefer_mojang_java", v.prefer_mojang_java),
       key("launch", v.launch),
       key("download", v.download),
       key("music", v.music)});
}

}  // namespace tovel::config
