#pragma once
// The install task: makes an instance playable, step by step, and marks it
// installed with `.install.lock` only when every step succeeded.
//
// What the task needs of Java runtimes and of the mod-loader installers is
// handed in as functions, so each can be built, replaced and tested on its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tovel/config/config.hpp"
#include "tovel/download/state.hpp"
#include "tovel/folder/context.hpp"
#include "tovel/install/error.hpp"
#include "tovel/install/progress.hpp"
#include "tovel/install/vanilla.hpp"
#include "tovel/instance/instance.hpp"

namespace tovel::install {

inline constexpr std::string_view kLogTarget = "install";

// Installing the vendor's Java runtime for a game version.
struct JavaRuntimeRequest {
  std::filesystem::path data_root;
  std::string game_version;
  config::DownloadConfig download;
  download::DownloadState progress;
  std::stop_token stop;
};

// Choosing the Java executable that runs a loader installer.
struct JavaQuery {
  std::optional<std::string> java_path;  // the instance's own; empty counts as none
  std::vector<std::string> disabled_java_runtime;
  bool prefer_mojang_java = true;
  std::string component;
  std::uint32_t major_version = 8;
};

struct JavaSteps {
  std::function<std::expected<void, InstallError>(const JavaRuntimeRequest&)> install_runtime;
  std::function<std::expected<std::filesystem::path, InstallError>(const JavaQuery&)> resolve;
};

// One mod-loader installation as the installer of a loader receives it.
struct LoaderRequest {
  instance::ModLoaderType type = instance::ModLoaderType::Fabric;
  std::string game_version;
  std::string loader_version;
  GameDirectories dirs;
  std::filesystem::path java;       // empty for Fabric and Quilt
  config::DownloadConfig download;  // the player's settings, for the files the installer fetches
  CurrentEventPtr current;
  std::stop_token stop;
};
using LoaderInstaller = std::function<std::expected<void, InstallError>(const LoaderRequest&)>;

// Loader installers that are not part of this build answer with an error
// naming the loader, so an install never claims a loader it did not put in place.
LoaderInstaller unavailable_loader_installer();

// Everything outside the instance and the configuration that a run depends on.
struct InstallEnvironment {
  std::filesystem::path data_root;
  std::filesystem::path instances;
  VendorHosts hosts;
  JavaSteps java;
  LoaderInstaller loaders;
  std::function<std::string()> system_language;
};

// The environment a context gives: its data folder and endpoint settings, the
// vendor Java runtimes and the mod-loader installers of this build.
InstallEnvironment install_environment(const folder::Context& context);
// The same for this process's context.
InstallEnvironment process_install_environment();

// Whether a loader's installer runs on Java (only these need one resolved).
bool loader_needs_java(instance::ModLoaderType type);

// Refuses a runtime without loader kind or version, then hands over to `loaders`.
std::expected<void, InstallError> install_mod_loader(const instance::InstanceRuntime& runtime,
                                                     const std::filesystem::path& java,
                                                     const config::DownloadConfig& download,
                                                     const CurrentEventPtr& current, const InstallEnvironment& env,
                                                     std::stop_token stop = {});

// Removes the partial copies (".<name>.<pid>.<n>.tmp") that downloads of a
// killed launcher left in the game folders (libraries, assets, versions, Java
// runtimes), and only those whose process is gone. Run when the launcher starts,
// beside it, and when an install starts; answers how many were removed.
std::size_t sweep_stale_downloads(const std::filesystem::path& data_root, std::stop_token stop = {});

// The whole task. A stop request ends it at its next step, transfer or wait
// with `Aborted`; nothing after the failing step runs.
std::expected<void, InstallError> run_install_task(const config::Config& config, const instance::Instance& instance,
                                                   const CurrentEventPtr& current, const InstallEnvironment& env,
                                                   std::stop_token stop = {});

}  // namespace tovel::install
