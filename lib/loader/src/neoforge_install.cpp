// NeoForge: its installer has a headless client mode of its own.

#include "installer_run.hpp"
#include "service_url.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/uuid.hpp"
#include "tovel/version/library.hpp"

namespace tovel::loader {

namespace {
constexpr std::string_view kTarget = "install::neoforge";
constexpr std::string_view kSuccessText = "Successfully installed client into launcher";
}  // namespace

std::expected<void, LoaderError> install_neoforge(std::string_view neoforge_version, const LoaderContext& ctx) {
  log::info(kTarget, "Start downloading the neoforge installer");
  auto url =
      service_url(ctx.hosts.neoforge_maven,
                  {fixed("releases"), fixed("net"), fixed("neoforged"), fixed("neoforge"), encoded(neoforge_version),
                   encoded("neoforge-" + std::string(neoforge_version) + "-installer.jar")});
  log::info(kTarget, "The installer url is: {}", url);
  // A fresh name per installation: a jar left by an earlier run is never picked up.
  auto installer = ctx.temp / (core::Uuid::random_v4().hyphenated() + ".jar");
  // Nothing is started when the download fails; its error goes back unchanged.
  if (auto d = download_installer(url, installer, ctx); !d) return d;

  log::info(kTarget, "Running installer with {}", ctx.java.string());
  InstallerRun run;
  run.args = {"-jar", installer.string(), "--installClient", ctx.dirs.root.string()};
  run.log_target = kTarget;
  // A match anywhere in the line counts, so "INFO: Successfully installed client into launcher."
  // passes despite its prefix and full stop.
  run.is_success = [](std::string_view line) { return line.find(kSuccessText) != std::string_view::npos; };
  run.success_log = "Successfully ran the neoforge installer";
  auto outcome = run_installer(run, ctx);
  std::error_code ec;
  // The jar is removed before the outcome is looked at, so a failed or cancelled run leaves none
  // behind. A file that is already gone makes remove return false with ec clear, which is why both
  // are tested before warning.
  if (!std::filesystem::remove(installer, ec) && ec) {
    log::warn(kTarget, "Could not remove {}: {}", installer.string(), ec.message());
  }
  // An error from the run itself, such as a cancel, keeps its own kind; only a finished run judged
  // Failed becomes NeoforgeInstallerFailed.
  TOVEL_TRY(outcome);
  if (*outcome == RunOutcome::Failed) {
    log::error(kTarget, "Failed to ran neoforge installer");
    return std::unexpected(LoaderError::of(LoaderError::Kind::NeoforgeInstallerFailed));
  }
  return {};
}

}  // namespace tovel::loader
