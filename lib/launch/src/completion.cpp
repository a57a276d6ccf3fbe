/*
 * Brings an instance's assets, libraries and, on request, its Java runtime up to date before a
 * launch. A marker file per step holds the Unix time of its last success; while it is fresh the
 * step is skipped, otherwise the step runs and the marker is written again afterwards. A failure
 * in assets or libraries ends the run, but one in the Java runtime is only logged. The version
 * JSON is loaded anew by each step that runs, so a fully marked instance does not read it.
 */
#include "tovel/launch/completion.hpp"

#include <charconv>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/statistics/statistics.hpp"
#include "tovel/version/library.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;
using Kind = LaunchError::Kind;

// Anything doubtful gives false, which merely makes the step run again: no regular file, more than
// 32 bytes, a number beyond 64 bits, or text other than digits. One leading plus is dropped
// because from_chars refuses it. "+1700" is read as 1700, but "1700" followed by a newline is
// rejected. An age of exactly kMarkerLifetimeSecs is still fresh.
bool check_completion_marker(const fs::path& marker, std::uint64_t now) {
  std::error_code ec;
  if (!fs::is_regular_file(marker, ec) || fs::file_size(marker, ec) > 32 || ec) return false;
  auto text = core::read_file(marker);
  if (!text) return false;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t stored = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), stored);
  if (err != std::errc() || end != digits.data() + digits.size()) return false;
  // Unsigned on purpose: a marker from the future wraps to a huge age.
  return now - stored < kMarkerLifetimeSecs + 1;
}

// Writes bare digits without a line end, since check_completion_marker accepts nothing after the
// number.
std::expected<void, std::error_code> write_completion_marker(const fs::path& marker, std::uint64_t now) {
  return core::write_file_atomic(marker, std::to_string(now));
}

// The name is checked before it becomes part of a path. Reading, parsing and resolving follow in
// that order, and the first failure is returned as a LaunchError.
std::expected<version::ResolvedVersion, LaunchError> load_resolved_version(const version::GameDirectories& dirs,
                                                                           std::string_view version_dir) {
  if (!version::is_plain_name(version_dir))
    return std::unexpected(LaunchError::of(Kind::InvalidInstance, "Invalid instance config"));
  auto file = dirs.versions / version_dir / (std::string(version_dir) + ".json");
  auto text = core::read_file(file);
  if (!text) return std::unexpected(LaunchError::io(text.error()));
  auto parsed = version::parse_version_json(*text);
  if (!parsed) return std::unexpected(launch_error_from_version_error(parsed.error()));
  auto resolved = version::resolve_version(*parsed, dirs);
  if (!resolved) return std::unexpected(launch_error_from_version_error(resolved.error()));
  return std::move(*resolved);
}

namespace {

// Both kinds of step share the loading and the download and differ only in how the task list is
// made. Listing assets can fail and can be stopped; listing libraries yields its tasks directly.
std::expected<void, LaunchError> run_step(const CompletionInputs& in, const GameFileSource& source,
                                          const download::DownloadState& progress, std::stop_token stop, bool assets) {
  auto version = load_resolved_version(in.dirs, in.version_dir);
  TOVEL_TRY(version);
  std::vector<download::DownloadTask> tasks;
  if (assets) {
    auto t = source.asset_tasks(in.dirs, *version, stop);
    TOVEL_TRY(t);
    tasks = std::move(*t);
  } else {
    tasks = source.library_tasks(in.dirs, version->libraries);
  }
  auto done = source.download_files(std::move(tasks), in.download, progress, stop);
  if (!done) return std::unexpected(launch_error_from_download_error(done.error()));
  return {};
}

}  // namespace

std::expected<void, LaunchError> complete_game_files(const CompletionInputs& in, const GameFileSource& source,
                                                     const download::DownloadState& progress, std::stop_token stop) {
  constexpr std::string_view target = "launch::complete";
  // Assets run before libraries. If libraries fail, the fresh assets marker remains, so a prompt
  // retry goes straight to the failed step.
  const struct {
    std::string_view marker;
    bool assets;
    const char* what;
    const char* lock;
  } steps[] = {{kAssetsMarker, true, "assets", "assets"}, {kLibrariesMarker, false, "libraries", "libraries"}};
  for (const auto& s : steps) {
    auto marker = in.instance_dir / s.marker;
    if (check_completion_marker(marker, statistics::unix_now_secs())) {
      log::info(target, "Found file \"{}\", no need to check {} files.", s.marker, s.what);
      continue;
    }
    log::info(target, "Checking and completing {} files", s.what);
    if (auto r = run_step(in, source, progress, stop, s.assets); !r) return r;
    log::info(target, "Saving {} lock file", s.lock);
    // The clock is read again here because the downloads may have taken long; the lifetime counts
    // from the end of the step. Writing the marker any earlier would let a failed step pass as
    // done.
    if (auto w = write_completion_marker(marker, statistics::unix_now_secs()); !w) {
      return std::unexpected(LaunchError::io(w.error()));
    }
  }
  if (in.java_runtime_step) {
    auto marker = in.instance_dir / kJavaRuntimeMarker;
    if (check_completion_marker(marker, statistics::unix_now_secs())) {
      log::info(target, "Found file \"{}\", no need to check Java runtime files.", kJavaRuntimeMarker);
    } else {
      log::info(target, "Checking and completing Mojang-provided Java runtime");
      auto r = source.install_java_runtime(in.download, in.game_version, progress, stop);
      if (r) {
        log::info(target, "Saving Java runtime lock file");
        if (auto w = write_completion_marker(marker, statistics::unix_now_secs()); !w) {
          return std::unexpected(LaunchError::io(w.error()));
        }
      } else {
        // No marker is written in this case, so the next launch tries again.
        log::warn(target, "Failed to ensure the Mojang-provided Java runtime: {}", r.error());
      }
    }
  }
  // A stop during the Java step would otherwise end as a mere warning, and skipped steps do not
  // look at the token. This check turns both cases into an abort.
  if (stop.stop_requested()) return std::unexpected(LaunchError::of(Kind::Aborted, "task was cancelled"));
  return {};
}

}  // namespace tovel::launch
