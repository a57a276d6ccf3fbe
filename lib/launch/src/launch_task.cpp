/*
 * Takes one launch from a stored instance to a running game process and returns the process id.
 * The order of the steps matters: the version is read after the completion step has had its chance
 * to fetch files, Java is chosen from what that version asks for, and the argument file text is
 * made before the arguments move into the start script. The caller shares the LaunchEvent, which
 * carries the stage outwards and tells this code about the window and the exit of the process. A
 * step that fails ends the launch with a LaunchError, apart from the statistics at the end, and a
 * stop request is looked for between the long steps.
 */
#include "tovel/launch/launch_task.hpp"

#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/instance/instance_store.hpp"
#include "tovel/launch/argument_file.hpp"
#include "tovel/launch/arguments.hpp"
#include "tovel/launch/authlib_injector.hpp"
#include "tovel/launch/game_process.hpp"
#include "tovel/launch/options.hpp"
#include "tovel/launch/start_script.hpp"
#include "tovel/statistics/statistics.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;
using Kind = LaunchError::Kind;

namespace {

constexpr std::string_view kTarget = "launch";

// The one form in which this function reports a stop request it finds itself; steps that take the
// stop token return their own errors.
LaunchError cancelled() { return LaunchError::of(Kind::Aborted, "task was cancelled"); }

}  // namespace

std::expected<int, LaunchError> launch_task(const config::Config& config, const instance::Instance& instance,
                                            std::shared_ptr<LaunchEvent> event, const LaunchEnvironment& env,
                                            std::stop_token stop) {
  const auto& runtime = instance.config.runtime;
  log::info(kTarget, "Starting Minecraft client, instance: {}", instance.config.name);
  log::info(kTarget, "------------- Instance runtime config -------------");
  log::info(kTarget, "-> Minecraft: {}", runtime.minecraft);
  log::info(kTarget, "-> Mod loader: {}",
            runtime.mod_loader_type ? instance::mod_loader_name(*runtime.mod_loader_type) : "none");
  log::info(kTarget, "-> Mod loader version: {}", runtime.mod_loader_version.value_or("none"));

  // The id becomes a path component of instance_dir below, so it has to pass this check before the
  // join.
  if (!instance::is_valid_instance_id(instance.id)) {
    return std::unexpected(LaunchError::of(Kind::InvalidInstance, "Invalid instance config"));
  }
  auto vdn = instance::version_dir_name(instance.config);
  if (!vdn) return std::unexpected(launch_error_from_instance_error(vdn.error()));
  const auto dirs = version::game_directories(env.data_root);
  const auto instance_dir = env.instances / instance.id;
  const auto launch = instance::apply_instance_launch_config(config.launch, instance.config.launch_config);
  // Read from the instance's own settings, not from the merged ones, because it decides whether
  // this instance overrides the choice of Java.
  const auto& java_path = instance.config.launch_config.java_path;

  if (launch.skip_check_files) {
    log::info(kTarget, "File checking disabled by user");
  } else {
    download::DownloadState progress;
    event->set(LaunchStage::CompleteFiles, progress);
    // A Java path set on the instance switches off the preference for Mojang's Java here, since
    // that path is to be used instead. An empty path counts as not set.
    CompletionInputs in{dirs,
                        instance_dir,
                        *vdn,
                        runtime.minecraft,
                        config.prefer_mojang_java && !(java_path && !java_path->empty()),
                        config.download};
    if (auto done = complete_game_files(in, env.files, progress, stop); !done) return std::unexpected(done.error());
  }
  // With file checking skipped, this is the first point at which an early stop request is noticed.
  if (stop.stop_requested()) return std::unexpected(cancelled());

  log::info(kTarget, "Generating startup parameters");
  auto version = load_resolved_version(dirs, *vdn);
  TOVEL_TRY(version);

  // The clamp comes before the cast because a negative major version would wrap to a huge unsigned
  // number: -1 becomes 0 here, not 4294967295.
  java_runtime::JavaRequirement requirement{config.disabled_java_runtime, version->java_version.component, java_path,
                                            static_cast<std::uint32_t>(std::max(0, version->java_version.majorVersion)),
                                            config.prefer_mojang_java};
  auto java = env.resolve_java(requirement);
  if (!java) return std::unexpected(launch_error_from_java_error(java.error()));

  event->set(LaunchStage::GenerateScriptlet);
  // Checked before the merge because the account is dereferenced there; without one the launch
  // ends as InvalidProfile.
  if (!config.current_account) return std::unexpected(LaunchError::of(Kind::InvalidProfile));
  auto options = merge_launch_options(config.launch, instance.config.launch_config, *config.current_account);
  // Needs the Java found above: its architecture decides whether the automatic heap size is
  // capped.
  auto memory = memory_options(options.launch, instance_dir, runtime.mod_loader_type.has_value(), java->arch,
                               env.available_memory());

  std::optional<std::string> metadata;
  // Other account kinds skip this block, so metadata stays empty for them. The injector has to be
  // in place before the game starts with it as an agent.
  if (const auto* y = std::get_if<account::YggdrasilAccount>(&options.account)) {
    download::DownloadState progress;
    event->set(LaunchStage::InstallAuthlibInjector, progress);
    if (auto r = install_authlib_injector(env.authlib_injector_base, env.authlib_injector_jar, progress, stop); !r) {
      return std::unexpected(r.error());
    }
    metadata = fetch_yggdrasil_metadata(y->api_root, stop);
  }
  // The metadata fetch takes the stop token but its result is not checked for an error, so a stop
  // during it is caught here.
  if (stop.stop_requested()) return std::unexpected(cancelled());

  CommandLineInputs cli;
  // The inputs hold plain pointers to options and version, so both must outlive the call to
  // build_launch_arguments.
  cli.options = &options;
  cli.version = &*version;
  cli.dirs = dirs;
  cli.instance_dir = instance_dir;
  cli.game_version = runtime.minecraft;
  cli.memory = memory;
  cli.parallel_gc_threads = physical_core_count();
  cli.family = env.family;
  cli.authlib_injector_jar = env.authlib_injector_jar;
  cli.yggdrasil_metadata = std::move(metadata);
  cli.logging_config = env.files.logging_config;
  auto args = build_launch_arguments(cli);
  TOVEL_TRY(args);

  // Kept apart from the arguments, which hold a reference in its place. The token is put in by the
  // argument file text, or handed to start_game for the script to resolve.
  const auto token = account::account_access_token(options.account);
  std::shared_ptr<ArgumentFile> argument_file;
  // An unknown Java version takes the other branch too, as the command line works without support
  // for argument files.
  if (auto major = java_major_version(java->path); major && *major >= kArgumentFileJava) {
    auto text = java_argument_file_text(*args, token);
    // This must come before the script takes the arguments by move, since the text is made from
    // them.
    TOVEL_TRY(text);
    auto made = ArgumentFile::create(env.temp, *text);
    if (!made) {
      log::error(kTarget, "Failed to spawn Minecraft process: {}", made.error().display());
      return std::unexpected(made.error());
    }
    argument_file = std::move(*made);
  } else {
    log::info(kTarget, "Java {} reads no argument files: the game's arguments go on its command line",
              major ? std::to_string(*major) : "of an unknown version");
  }

  StartScript script{env.family,
                     instance_dir,
                     java->path,
                     std::move(*args),
                     options.launch.execute_before_launch,
                     options.launch.wrap_command,
                     unix_now_ms()};
  // With a path set, the script names this file and leaves the game's arguments out of its own
  // text.
  if (argument_file) script.argument_file = argument_file->path();
  auto script_path = write_start_script(script);
  if (!script_path) {
    log::error(kTarget, "Failed to spawn Minecraft process: {}", script_path.error().display());
    return std::unexpected(script_path.error());
  }
  log::info(kTarget, "The startup script is written to {}", script_path->string());

  // The process start gets a share in the argument file, whose lifetime ends with its last owner.
  auto pid = start_game({*script_path, env.family, token, argument_file}, event);
  TOVEL_TRY(pid);

  event->wait_for_window(env.window_wait, stop);
  // A failed exit counts as a failed launch only while the stage is still before LogLwjglVersion.
  // A game that got further and then crashed has been launched, so its process id is still
  // returned.
  if (auto exit = event->exited(); exit && !exit->success && event->stage() < LaunchStage::LogLwjglVersion) {
    return std::unexpected(LaunchError::of(Kind::MinecraftExited, exit->reason));
  }
  if (stop.stop_requested()) return std::unexpected(cancelled());

  execute_after_launch(options.launch.execute_after_launch, env.family);
  // By now the game is running, so a failure to record it is logged and does not turn the launch
  // into an error.
  auto recorded = statistics::append_launch_statistics(statistics::statistics_path(env.data_root), options.account,
                                                       instance.id, statistics::unix_now_secs());
  if (!recorded) log::error(kTarget, "Could not record the launch in the statistics: {}", recorded.error().message);
  return *pid;
}

}  // namespace tovel::launch
