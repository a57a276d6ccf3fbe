#pragma once
// The one list of fields of each instance record, in declaration order (which
// is also the order of writing). The JSON and TOML readers and writers and the
// merge of launch settings all walk these lists.
//
// A visitor is called as
//   v.required(name, member)   a key that must be given;
//   v(name, member)            a key whose absence keeps the default;
//   v(name, member, counterpart)  the same, for a launch setting that takes the
//                                 place of the launcher-wide `LaunchConfig::*counterpart`.

#include "tovel/core/record.hpp"
#include "tovel/instance/instance.hpp"

namespace tovel::instance {

using core::RecordOf;

template <RecordOf<InstanceRuntime> C, class V>
void for_each_field(C& c, V&& v) {
  v.required("minecraft", c.minecraft);
  v("mod_loader_type", c.mod_loader_type);
  v("mod_loader_version", c.mod_loader_version);
}

template <RecordOf<InstanceLaunchConfig> C, class V>
void for_each_field(C& c, V&& v) {
  using L = config::LaunchConfig;
  v.required("enable_instance_specific_settings", c.enable_instance_specific_settings);
  v("java_path", c.java_path);
  v("auto_memory", c.auto_memory, &L::auto_memory);
  v("max_memory", c.max_memory, &L::max_memory);
  v("server", c.server, &L::server);
  v("width", c.width, &L::width);
  v("height", c.height, &L::height);
  v("fullscreen", c.fullscreen, &L::fullscreen);
  v("extra_jvm_args", c.extra_jvm_args, &L::extra_jvm_args);
  v("extra_mc_args", c.extra_mc_args, &L::extra_mc_args);
  v("is_demo", c.is_demo, &L::is_demo);
  v("ignore_invalid_minecraft_certificates", c.ignore_invalid_minecraft_certificates,
    &L::ignore_invalid_minecraft_certificates);
  v("ignore_patch_discrepancies", c.ignore_patch_discrepancies, &L::ignore_patch_discrepancies);
  v("extra_class_paths", c.extra_class_paths, &L::extra_class_paths);
  v("gc", c.gc, &L::gc);
  v("launcher_name", c.launcher_name, &L::launcher_name);
  v("wrap_command", c.wrap_command, &L::wrap_command);
  v("execute_before_launch", c.execute_before_launch, &L::execute_before_launch);
  v("execute_after_launch", c.execute_after_launch, &L::execute_after_launch);
  v("skip_check_files", c.skip_check_files, &L::skip_check_files);
  v("quit_app_after_launch", c.quit_app_after_launch, &L::quit_app_after_launch);
}

template <RecordOf<InstanceConfig> C, class V>
void for_each_field(C& c, V&& v) {
  v.required("name", c.name);
  v("icon", c.icon);
  v.required("runtime", c.runtime);
  v("group", c.group);
  v("launch_config", c.launch_config);
  v("use_as_launcher_background", c.use_as_launcher_background);
}

template <RecordOf<Instance> C, class V>
void for_each_field(C& c, V&& v) {
  v.required("config", c.config);
  v.required("installed", c.installed);
  v.required("id", c.id);
  v("last_played", c.last_played);
  v.required("has_background", c.has_background);
}

}  // namespace tovel::instance

namespace tovel::core {

// A missing key keeps its default in both forms, but the array form gives every value.
TOVEL_RECORD(instance, InstanceRuntime, MissingKeys::KeepDefaults, RecordForm::Complete)
TOVEL_RECORD(instance, InstanceLaunchConfig, MissingKeys::KeepDefaults, RecordForm::Complete)
TOVEL_RECORD(instance, InstanceConfig, MissingKeys::KeepDefaults, RecordForm::Complete)
TOVEL_RECORD(instance, Instance, MissingKeys::KeepDefaults, RecordForm::Complete)

}  // namespace tovel::core
