#pragma once
// The progress record of an install task. One current record per run is
// shared by the task, the mod-loader installers and the reporter thread; the
// task replaces it as its work advances, while the download engine advances
// the counters of a DownloadState inside it without taking the lock. Both
// records are written from their lists in progress_fields.hpp.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/core/enum_names.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/download/state.hpp"

namespace tovel::install {

// The installer's latest output line.
struct InstallerOutput {
  std::string message;
};

struct ModLoaderProgress {
  enum class Phase { Prepare, DownloadInstaller, PrefetchDependencies, RunInstaller };

  Phase phase = Phase::Prepare;
  std::optional<download::DownloadState> download;  // DownloadInstaller, PrefetchDependencies
  InstallerOutput output;                           // RunInstaller

  static ModLoaderProgress prepare() { return {}; }
  static ModLoaderProgress download_installer(download::DownloadState s) {
    return {Phase::DownloadInstaller, std::move(s), {}};
  }
  static ModLoaderProgress prefetch_dependencies(download::DownloadState s) {
    return {Phase::PrefetchDependencies, std::move(s), {}};
  }
  static ModLoaderProgress run_installer(std::string line) {
    return {Phase::RunInstaller, std::nullopt, {std::move(line)}};
  }
};

inline constexpr std::array<core::EnumName<ModLoaderProgress::Phase>, 4> kModLoaderPhaseNames{{
    {ModLoaderProgress::Phase::Prepare, "prepare"},
    {ModLoaderProgress::Phase::DownloadInstaller, "downloadInstaller"},
    {ModLoaderProgress::Phase::PrefetchDependencies, "prefetchDependencies"},
    {ModLoaderProgress::Phase::RunInstaller, "runInstaller"},
}};
constexpr const auto& enum_names(ModLoaderProgress::Phase) { return kModLoaderPhaseNames; }

struct InstallEvent {
  enum class Job { Prepare, InstallGame, InstallJava, InstallModLoader };

  Job job = Job::Prepare;
  download::DownloadState download;  // InstallGame, InstallJava
  ModLoaderProgress loader;          // InstallModLoader

  static InstallEvent prepare() { return {}; }
  static InstallEvent install_game(download::DownloadState s) { return {Job::InstallGame, std::move(s), {}}; }
  static InstallEvent install_java(download::DownloadState s) { return {Job::InstallJava, std::move(s), {}}; }
  static InstallEvent install_mod_loader(ModLoaderProgress p) { return {Job::InstallModLoader, {}, std::move(p)}; }
};

inline constexpr std::array<core::EnumName<InstallEvent::Job>, 4> kInstallJobNames{{
    {InstallEvent::Job::Prepare, "Prepare"},
    {InstallEvent::Job::InstallGame, "InstallGame"},
    {InstallEvent::Job::InstallJava, "InstallJava"},
    {InstallEvent::Job::InstallModLoader, "InstallModLoader"},
}};
constexpr const auto& enum_names(InstallEvent::Job) { return kInstallJobNames; }

void to_json(core::OJson& j, const InstallerOutput& o);
// {"phase": ...[, "detail": ...]}
void to_json(core::OJson& j, const ModLoaderProgress& p);
// {"job": ...[, "progress": ...]}
void to_json(core::OJson& j, const InstallEvent& e);

// The current record of one run.
class CurrentEvent {
 public:
  CurrentEvent() = default;

  // Replaces the record (the previous one, with its DownloadState, is dropped).
  void set(InstallEvent event);
  InstallEvent get() const;
  // The record as JSON, written under the lock so it never shows half a change.
  core::OJson to_json() const;

 private:
  mutable std::mutex mutex_;
  InstallEvent event_;
};
using CurrentEventPtr = std::shared_ptr<CurrentEvent>;

void set_install_progress(CurrentEvent& current, InstallEvent event);

// Shows one line of installer output: white space trimmed at both ends, an
// empty line ignored, at most 200 characters kept (text that is not UTF-8 has
// its bad bytes replaced first).
void set_run_installer_message(CurrentEvent& current, std::string_view line);

}  // namespace tovel::install
