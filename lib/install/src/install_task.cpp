/*
 * Carries out an installation in a fixed sequence: sweep, version metadata, game files, Java, mod
 * loader, language, marker. The stages hand data on partly through the data folder, as the loader
 * step reads back the version JSON that the metadata stage stored. The shared current event is
 * replaced as the main stages begin, and the stop token is checked between them. Java and the mod
 * loaders are reached through callables in InstallEnvironment, which process_install_environment
 * fills from the data location.
 */
#include "tovel/install/install_task.hpp"

#include <algorithm>

#include "tovel/config/system_language.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/install/game_language.hpp"
#include "tovel/install/java_steps.hpp"
#include "tovel/install/loader_steps.hpp"
#include "tovel/instance/instance_store.hpp"
#include "tovel/version/version.hpp"

namespace tovel::install {

namespace fs = std::filesystem;
using Kind = InstallError::Kind;

namespace {

// Turns a stop request into an Aborted error for TOVEL_TRY to hand upwards. It is called at the
// boundaries between steps, so a cancelled install goes no further even when the step before it
// finished without noticing the request.
std::expected<void, InstallError> check_stop(const std::stop_token& stop) {
  if (stop.stop_requested()) return std::unexpected(InstallError::of(Kind::Aborted, "task was cancelled"));
  return {};
}

void log_runtime(const instance::Instance& instance) {
  const auto& runtime = instance.config.runtime;
  log::info(kLogTarget, "Start installing the game for instance {}", instance.config.name);
  log::info(kLogTarget, "------------- Instance runtime config -------------");
  log::info(kLogTarget, "-> Minecraft: {}", runtime.minecraft);
  if (runtime.mod_loader_type) {
    log::info(kLogTarget, "-> Mod loader: {}", instance::mod_loader_name(*runtime.mod_loader_type));
  } else {
    log::info(kLogTarget, "-> Mod loader: none");
  }
  if (runtime.mod_loader_version) {
    log::info(kLogTarget, "-> Mod loader version: {}", *runtime.mod_loader_version);
  } else {
    log::info(kLogTarget, "-> Mod loader version: none");
  }
}

// The version metadata, the list of files to download and the logging configuration.
std::expected<std::vector<download::DownloadTask>, InstallError> prepare_game_files(const instance::Instance& instance,
                                                                                    const GameDirectories& dirs,
                                                                                    const InstallEnvironment& env,
                                                                                    const std::stop_token& stop) {
  const auto& game_version = instance.config.runtime.minecraft;
  auto manifest = fetch_version_manifest(env.hosts, stop);
  TOVEL_TRY(manifest);
  // The id must match exactly: 1.20 does not find 1.20.1. An id the manifest does not list ends
  // the install before any version JSON is fetched.
  auto entry = std::ranges::find(manifest->versions, game_version, &VersionInfo::id);
  if (entry == manifest->versions.end()) return std::unexpected(InstallError::of(Kind::VersionMetadataNotfound));
  TOVEL_TRY(check_stop(stop));

  auto resolved = fetch_version_json(*entry, dirs, stop);
  TOVEL_TRY(resolved);
  TOVEL_TRY(check_stop(stop));

  std::vector<download::DownloadTask> tasks;
  auto client = client_download_task(*resolved, dirs, env.hosts);
  TOVEL_TRY(client);
  tasks.push_back(std::move(*client));
  auto libraries = library_download_tasks(dirs, resolved->libraries);
  tasks.insert(tasks.end(), std::make_move_iterator(libraries.begin()), std::make_move_iterator(libraries.end()));
  // The resolved version may lack an asset index, but without one the assets cannot be listed. The
  // install then fails here, before any file in the task list is downloaded.
  if (!resolved->asset_index) return std::unexpected(InstallError::invalid_version_json("assetIndex"));
  auto assets = asset_download_tasks(dirs, *resolved->asset_index, env.hosts, stop);
  TOVEL_TRY(assets);
  tasks.insert(tasks.end(), std::make_move_iterator(assets->begin()), std::make_move_iterator(assets->end()));

  // Comes after the whole task list is known. A failure here discards that list, so the game's
  // files are not downloaded without their logging configuration.
  TOVEL_TRY(write_logging_config(dirs, resolved->id));
  return tasks;
}

// The mod loader: its version JSON base, its Java where the installer runs on one, the installer.
std::expected<void, InstallError> mod_loader_step(const config::Config& config, const instance::Instance& instance,
                                                  const GameDirectories& dirs, const CurrentEventPtr& current,
                                                  const InstallEnvironment& env, const std::stop_token& stop) {
  const auto& runtime = instance.config.runtime;
  log::info(kLogTarget, "Install mod loader");
  set_install_progress(*current, InstallEvent::install_mod_loader(ModLoaderProgress::prepare()));
  // Reads the file that fetch_version_json stored earlier in the same run, so this step has to
  // come after prepare_game_files.
  auto text = core::read_file(version_json_path(dirs.versions, runtime.minecraft));
  if (!text) return std::unexpected(InstallError::io(text.error()));
  auto parsed = core::parse_json<version::Version>(*text);
  if (!parsed) return std::unexpected(InstallError::json_parse(parsed.error().text()));
  auto resolved = version::resolve_version(*parsed, dirs);
  if (!resolved) return std::unexpected(InstallError::resolve_failed(resolved.error()));

  // Stays empty for Fabric and Quilt. It also stays empty for a Forge instance without a loader
  // version, which install_mod_loader then rejects.
  fs::path java;
  // Only the Forge family runs an installer on Java: a Fabric install must
  // not fail for want of a Java the game itself may find later.
  if (runtime.mod_loader_type && loader_needs_java(*runtime.mod_loader_type) && runtime.mod_loader_version) {
    JavaQuery query;
    query.java_path = instance.config.launch_config.java_path;
    query.disabled_java_runtime = config.disabled_java_runtime;
    query.prefer_mojang_java = config.prefer_mojang_java;
    query.component = resolved->java_version.component;
    // The version model holds a signed number. A negative one is raised to 0 first, since the cast
    // alone would turn -1 into 4294967295.
    query.major_version = static_cast<std::uint32_t>(std::max(0, resolved->java_version.majorVersion));
    auto found = env.java.resolve(query);
    TOVEL_TRY(found);
    java = *found;
  }
  TOVEL_TRY(check_stop(stop));
  return install_mod_loader(runtime, java, config.download, current, env, stop);
}

}  // namespace

// Adds up what the sweep removes under each of the four folders: three files in libraries and one
// in assets give 4. The log stays quiet when there was nothing to remove.
std::size_t sweep_stale_downloads(const fs::path& data_root, std::stop_token stop) {
  std::size_t removed = 0;
  for (const char* folder : {"libraries", "assets", "versions", "runtime"}) {
    removed += core::sweep_stale_temporaries_under(data_root / folder, stop);
  }
  if (removed > 0) log::info(kLogTarget, "Removed {} partial downloads left by an earlier run", removed);
  return removed;
}

// Asked in two places that must agree: mod_loader_step looks for a Java only if this holds, and
// install_mod_loader passes the path on only if it holds.
bool loader_needs_java(instance::ModLoaderType type) {
  return type == instance::ModLoaderType::Forge || type == instance::ModLoaderType::Neoforge;
}

// Gives an installer that answers each request with an I/O error naming the loader. It has the
// same form as a working one, so the install task needs no special case for it.
LoaderInstaller unavailable_loader_installer() {
  return [](const LoaderRequest& request) -> std::expected<void, InstallError> {
    return std::unexpected(InstallError::io(fmt::format("Installing the {} mod loader is not supported by this build",
                                                        instance::mod_loader_name(request.type))));
  };
}

// The system language is kept as a callable rather than a value, because set_game_language asks
// for it only when the configuration names no language or an empty one.
InstallEnvironment process_install_environment() {
  const auto& location = folder::data_location();
  InstallEnvironment env;
  env.data_root = location.root;
  env.instances = location.instances;
  env.hosts = VendorHosts::from();
  env.java = vendor_java_steps(location.runtime);
  env.loaders = loader_installers(location.temp);
  env.system_language = [] { return std::string(config::get_system_language()); };
  return env;
}

std::expected<void, InstallError> install_mod_loader(const instance::InstanceRuntime& runtime, const fs::path& java,
                                                     const config::DownloadConfig& download,
                                                     const CurrentEventPtr& current, const InstallEnvironment& env,
                                                     std::stop_token stop) {
  // mod_loader_step is entered as soon as a loader type is set, so the version is still unproven
  // here. Fabric without a version, for example, ends as InstanceBroken.
  if (!runtime.mod_loader_type || !runtime.mod_loader_version)
    return std::unexpected(InstallError::of(Kind::InstanceBroken));
  LoaderRequest request;
  request.type = *runtime.mod_loader_type;
  request.game_version = runtime.minecraft;
  request.loader_version = *runtime.mod_loader_version;
  request.dirs = game_directories(env.data_root);
  // A path given for Fabric or Quilt is dropped, so their requests carry an empty one.
  if (loader_needs_java(request.type)) request.java = java;
  request.download = download;
  request.current = current;
  request.stop = std::move(stop);
  return env.loaders(request);
}

// A failure of any stage but the language returns at once, before the marker is written. Files
// that earlier stages put in the data folder are not rolled back here.
std::expected<void, InstallError> run_install_task(const config::Config& config, const instance::Instance& instance,
                                                   const CurrentEventPtr& current, const InstallEnvironment& env,
                                                   std::stop_token stop) {
  // Announce the work and clear what an interrupted run left behind.
  set_install_progress(*current, InstallEvent::prepare());
  log_runtime(instance);
  // The instance id names the folder the marker and options.txt go to.
  auto folder = instance::InstanceStore(env.instances).folder(instance.id);
  // Checked before the sweep and the first fetch, so an id that yields no folder fails before the
  // data folder is changed.
  if (!folder) return std::unexpected(InstallError::of(Kind::InvalidInstanceConfig));

  // Has to run before this run's own downloads start, as their partial files could otherwise be
  // taken for stale ones.
  sweep_stale_downloads(env.data_root, stop);

  // Resolve the version and list every file the game needs.
  log::info(kLogTarget, "Generating download task...");
  auto dirs = game_directories(env.data_root);
  auto tasks = prepare_game_files(instance, dirs, env, stop);
  TOVEL_TRY(tasks);
  TOVEL_TRY(check_stop(stop));

  // Download the game's files.
  download::DownloadState game_state;
  // The event is set before the download begins, so the stage is announced before the first file
  // arrives.
  set_install_progress(*current, InstallEvent::install_game(game_state));
  log::info(kLogTarget, "Downloading files");
  const download::DownloadOptions options = config::download_options(config.download);
  if (auto done = download::download_files(std::move(*tasks), options, game_state, stop); !done) {
    return std::unexpected(from_download_error(done.error()));
  }
  TOVEL_TRY(check_stop(stop));

  // The vendor's Java, when the instance names none of its own and the player prefers it.
  log::info(kLogTarget, "Installing Java");
  // A state separate from the game's, so the Java counters do not carry on from the totals of the
  // previous download.
  download::DownloadState java_state;
  // Announced even when the condition below skips the installation.
  set_install_progress(*current, InstallEvent::install_java(java_state));
  const auto& own_java = instance.config.launch_config.java_path;
  // An empty path counts as no path. With java_path "" and prefer_mojang_java on, the runtime is
  // installed; with a path set, or the preference off, it is not.
  if ((!own_java || own_java->empty()) && config.prefer_mojang_java) {
    TOVEL_TRY(env.java.install_runtime(
        {env.data_root, instance.config.runtime.minecraft, config.download, java_state, stop}));
  }
  TOVEL_TRY(check_stop(stop));

  // The mod loader, when the instance has one.
  if (instance.config.runtime.mod_loader_type) TOVEL_TRY(mod_loader_step(config, instance, dirs, current, env, stop));
  TOVEL_TRY(check_stop(stop));

  // The game's language, a failure of which does not fail the install.
  if (config.accessibility.change_game_language) {
    // Only logged: the game can still be played in another language, so the run goes on to the
    // marker.
    if (auto set = set_game_language(config, instance, {*folder, dirs.versions, env.system_language}); !set) {
      log::warn(kLogTarget, "Failed to configure the game language: {}", set.error().display());
    }
  }
  // The last check: a stop seen here leaves the marker unwritten, while one that comes later no
  // longer changes the outcome.
  TOVEL_TRY(check_stop(stop));

  // The marker that says the instance is installed, written last.
  log::debug(kLogTarget, "Saving lock file");
  // Written as a whole, and a failure to write it fails the install even though the files are
  // already in place.
  if (auto written = core::write_file_atomic(*folder / ".install.lock", "ok"); !written) {
    return std::unexpected(InstallError::io(written.error()));
  }
  return {};
}

}  // namespace tovel::install
