/*
 * Offers the beat library to the interface as three commands: download it, cancel that download,
 * and analyse a file. The download and cancel commands meet in one managed BeatPluginState, which
 * setup must register before either is called. Errors from the library or the analysis become
 * rejections.
 */
#include "tovel/beat/plugin.hpp"

#include "tovel/beat/beat_analysis.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"

namespace tovel::beat {

namespace {

// The abort handle of the library's download.
struct BeatPluginState {
  multiplayer::LibraryDownloads downloads;
};

multiplayer::LibraryDescriptor library(const folder::Context& context) {
  return multiplayer::beat_library(context.location.runtime, context.endpoints);
}

core::CommandOutcome spawn_download_library_task(const folder::Context& context, core::Invocation& inv) {
  auto state = inv.state<BeatPluginState>("state");
  TOVEL_TRY(state);
  auto channel = inv.channel("channel");
  TOVEL_TRY(channel);
  // Runs on the shared downloads object, which is how the cancel command can reach this job.
  auto result = multiplayer::run_library_download_job((*state)->downloads, library(context), *channel);
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

// Answers null whether or not a download is running.
core::CommandOutcome cancel_download_library_task(core::Invocation& inv) {
  auto state = inv.state<BeatPluginState>("state");
  TOVEL_TRY(state);
  (*state)->downloads.cancel();
  return core::OJson(nullptr);
}

core::CommandOutcome parse_audio(const folder::Context& context, core::Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  TOVEL_TRY(path);
  // The cache folder need not exist yet; parse_audio_file creates it when it stores a result.
  auto analysis = parse_audio_file(*path, library(context), context.location.cache / "beat_this");
  if (!analysis) return core::reject(analysis.error());
  return core::answer(*analysis);
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"beat", {}, {}, {}};
  // The commands outlive this call, so they share ownership of a copy and do not keep the caller's
  // reference.
  auto ctx = std::make_shared<const folder::Context>(context);
  p.commands = {
      {"cmd_spawn_download_library_task", folder::with_context(ctx, spawn_download_library_task)},
      {"cmd_cancel_download_library_task", cancel_download_library_task},
      {"cmd_parse_audio_file", folder::with_context(ctx, parse_audio)},
  };
  p.setup = [](core::AppHandle& app) { app.manage<BeatPluginState>(); };
  return p;
}

}  // namespace tovel::beat
