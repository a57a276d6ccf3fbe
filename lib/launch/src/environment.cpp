#include "tovel/core/endpoints.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/java_runtime/vendor_runtime.hpp"
#include "tovel/launch/launch_task.hpp"
#include "tovel/launch/options.hpp"

namespace tovel::launch {

namespace {

std::vector<download::DownloadTask> library_tasks(const version::GameDirectories& dirs,
                                                  const std::vector<version::ResolvedLibrary>& libraries) {
  std::vector<download::DownloadTask> tasks;
  for (const auto& lib : libraries) {
    tasks.push_back({lib.url, dirs.libraries / lib.path, lib.size,
                     lib.sha1 ? download::Checksum::sha1(*lib.sha1) : download::Checksum::none(),
                     download::DownloadTaskType::Libraries});
  }
  return tasks;
}

}  // namespace

LaunchEnvironment process_environment() {
  const auto& data = folder::data_location();
  LaunchEnvironment env;
  env.data_root = data.root;
  env.instances = data.instances;
  env.authlib_injector_jar = data.authlib_injector;
  env.family = platform::platform_info().os_family;
  env.authlib_injector_base = core::endpoints().authlib_injector;
  env.resolve_java = [](const java_runtime::JavaRequirement& r) { return java_runtime::resolve_mojang_java(r); };
  env.available_memory = available_memory_bytes;
  env.files.library_tasks = library_tasks;
  env.files.asset_tasks = [](const version::GameDirectories&, const version::ResolvedVersion&, std::stop_token)
      -> std::expected<std::vector<download::DownloadTask>, LaunchError> {
    return std::unexpected(LaunchError::of(LaunchError::Kind::Other));
  };
  env.files.download_files = [](std::vector<download::DownloadTask> tasks, const config::DownloadConfig& config,
                                const download::DownloadState& state, std::stop_token stop) {
    return download::download_files(std::move(tasks), config, state, stop);
  };
  env.files.install_java_runtime = [](const config::DownloadConfig& config, std::string_view game_version,
                                      const download::DownloadState& progress,
                                      std::stop_token stop) -> std::expected<void, std::string> {
    auto r = java_runtime::install_java_runtime(
        java_runtime::runtime_install_for(std::string(game_version), config, progress, stop));
    if (!r) return std::unexpected(r.error().message);
    return {};
  };
  return env;
}

}  // namespace tovel::launch
