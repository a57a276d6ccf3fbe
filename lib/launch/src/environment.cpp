/*
 * Wires a launch to the running process: its folders, platform and endpoints, and the functions
 * that find Java and list or fetch files. Launch code reaches those services through the function
 * members, so different ones can be put in their place. The lambdas adapt signatures and convert
 * each module's errors to the type the launch code expects.
 */
#include "tovel/core/endpoints.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/java_runtime/vendor_runtime.hpp"
#include "tovel/launch/launch_task.hpp"
#include "tovel/launch/options.hpp"

namespace tovel::launch {

LaunchEnvironment process_environment() {
  const auto& data = folder::data_location();
  LaunchEnvironment env;
  env.data_root = data.root;
  env.instances = data.instances;
  env.authlib_injector_jar = data.authlib_injector;
  env.temp = data.temp;
  env.family = platform::platform_info().os_family;
  env.authlib_injector_base = core::endpoints().authlib_injector;
  env.resolve_java = [](const java_runtime::JavaRequirement& r) { return java_runtime::resolve_mojang_java(r); };
  env.available_memory = available_memory_bytes;
  env.files.library_tasks = install::library_download_tasks;
  env.files.asset_tasks = [](const version::GameDirectories& dirs, const version::ResolvedVersion& version,
                             std::stop_token stop) -> std::expected<std::vector<download::DownloadTask>, LaunchError> {
    // The index is optional in a resolved version and is dereferenced below, so its absence has to
    // end here.
    if (!version.asset_index) return std::unexpected(LaunchError::of(LaunchError::Kind::InvalidVersionJson, "assetIndex"));
    auto tasks = install::asset_download_tasks(dirs, *version.asset_index, install::VendorHosts::from(), stop);
    if (!tasks) return std::unexpected(launch_error_from_install_error(tasks.error()));
    // The result has a different error type from tasks, so the list is moved out into a new
    // expected.
    return std::move(*tasks);
  };
  env.files.download_files = [](std::vector<download::DownloadTask> tasks, const config::DownloadConfig& config,
                                const download::DownloadState& state, std::stop_token stop) {
    // The options are derived from the config on each call, so they follow the config passed with
    // that download.
    return download::download_files(std::move(tasks), config::download_options(config), state, stop);
  };
  env.files.install_java_runtime = [](const config::DownloadConfig& config, std::string_view game_version,
                                      const download::DownloadState& progress,
                                      std::stop_token stop) -> std::expected<void, std::string> {
    auto r = java_runtime::install_java_runtime(
        java_runtime::runtime_install_for(std::string(game_version), config, progress, stop));
    // Only the text is kept, which is enough because complete_game_files logs this failure and
    // goes on.
    if (!r) return std::unexpected(r.error().message);
    return {};
  };
  env.files.logging_config = install::kLoggingConfig;
  return env;
}

}  // namespace tovel::launch
