#pragma once
// The stage of a launch, shared by the job, the game-output watcher and the
// reporter thread; the watcher also leaves the game's exit status here so the
// job's wait ends as soon as the game is gone.

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/download/state.hpp"

namespace tovel::launch {

enum class LaunchStage {
  Prepare,
  InstallAuthlibInjector,
  CompleteFiles,
  GenerateScriptlet,
  WaitForLaunch,
  LogSettingUser,
  LogLwjglVersion,
  LogOpenALLoaded,
  LogTextureLoaded,
};

inline constexpr std::array<core::EnumName<LaunchStage>, 9> kLaunchStageNames{{
    {LaunchStage::Prepare, "Prepare"},
    {LaunchStage::InstallAuthlibInjector, "InstallAuthlibInjector"},
    {LaunchStage::CompleteFiles, "CompleteFiles"},
    {LaunchStage::GenerateScriptlet, "GenerateScriptlet"},
    {LaunchStage::WaitForLaunch, "WaitForLaunch"},
    {LaunchStage::LogSettingUser, "LogSettingUser"},
    {LaunchStage::LogLwjglVersion, "LogLwjglVersion"},
    {LaunchStage::LogOpenALLoaded, "LogOpenALLoaded"},
    {LaunchStage::LogTextureLoaded, "LogTextureLoaded"},
}};
constexpr const auto& enum_names(LaunchStage) { return kLaunchStageNames; }

std::string_view stage_name(LaunchStage stage);

// What the launch task sends over its channel: the stage, with the live
// counters of the stages that download (listed in launch_progress_fields.hpp).
struct LaunchProgress {
  LaunchStage job = LaunchStage::Prepare;
  std::optional<download::DownloadState> progress;
};
void to_json(core::OJson& j, const LaunchProgress& p);

// How the game ended: `status` as the log line shows it ("exit code: 1",
// "signal: 9"), `reason` as an error sentence ends ("error code 1", "signal 9").
struct GameExit {
  bool success = false;
  std::string status;
  std::string reason;
};

class LaunchEvent {
 public:
  void set(LaunchStage stage);
  // A stage that carries the live counters of its download job.
  void set(LaunchStage stage, download::DownloadState progress);
  LaunchStage stage() const;

  // Called after every stage change, outside the event's lock, so each stage
  // reaches the interface even when it lasts less than a reporting period.
  void on_change(std::function<void()> listener);

  void set_exited(GameExit exit);
  std::optional<GameExit> exited() const;

  // {"job": <name>[, "progress": <DownloadState>]}
  core::OJson snapshot() const;

  // Waits until the game printed its LWJGL line (or a later stage), ended, the
  // limit passed or `stop` was requested; answers the stage then.
  LaunchStage wait_for_window(std::chrono::milliseconds limit, std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  LaunchStage stage_ = LaunchStage::Prepare;
  std::optional<download::DownloadState> progress_;
  std::optional<GameExit> exit_;
  std::function<void()> listener_;

  void changed();
};

}  // namespace tovel::launch
