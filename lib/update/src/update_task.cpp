/*
 * Runs the self-update for the interface and turns the updater's outcomes into UpdateError values
 * and progress records. A run builds an Updater for the chosen channel, checks, downloads and
 * installs, with one stop token passed through all three steps. The download task does its own
 * check and takes nothing from an earlier check command. Whatever stops the run comes back as
 * Join, which the outer function returns without logging.
 */
#include "tovel/update/update_task.hpp"

#include <atomic>
#include <cstdlib>

#include "tovel/core/error.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/url.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/update/update_fields.hpp"

namespace tovel::update {

namespace {

constexpr std::string_view kTarget = "update";

// A stopped component ends the task without a result (the plugin names the
// task in the answer); any other failure is the component's.
UpdateError from_component(const UpdaterError& error) {
  // Join marks a stop, not a fault; run_update_install and the plugin both test for this kind.
  if (error.kind == UpdaterError::Kind::Aborted) return {UpdateError::Kind::Join, error.message};
  return UpdateError::updater(error.message);
}

// Records stop at once when the task is stopped; a failed send is the page's loss, not the download's.
void send(const core::ChannelPtr& channel, const std::stop_token& stop, const core::OJson& record) {
  // A null channel is allowed and simply drops the records.
  if (channel && !stop.stop_requested()) channel->send(record);
}

std::expected<void, UpdateError> run_body(const UpdaterComponent& component, std::string_view built_in,
                                          config::UpdateChannel channel, const core::ChannelPtr& out,
                                          const std::stop_token& stop) {
  send(out, stop, progress::checking());
  auto updater = build_updater(component, built_in, channel);
  TOVEL_TRY(updater);
  auto checked = updater->check(stop);
  if (!checked) return std::unexpected(from_component(checked.error()));
  // Here nothing newer is an error, because the caller asked for an install; the check command
  // answers null in the same case.
  if (!*checked) return std::unexpected(UpdateError::no_update_available());
  const Release& release = **checked;
  log::info(kTarget, "Downloading update {}", release.version);

  std::atomic<std::uint64_t> downloaded{0};
  ProgressThrottle throttle(ProgressThrottle::Clock::now());
  // Sent past the throttle, so the page has a starting record even if the first chunk is slow to
  // come.
  send(out, stop, progress::downloading(0, std::nullopt));
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    // fetch_add gives the value before the addition, so the length is added again to include this
    // chunk.
    auto now_downloaded = downloaded.fetch_add(length) + length;
    // Every chunk is counted, but few are reported. With chunks at 40, 120, 180 and 230 ms after
    // the start, records go out at 120 and 230. The last chunk may go unreported.
    if (throttle.due(ProgressThrottle::Clock::now())) send(out, stop, progress::downloading(now_downloaded, total));
  };
  // This runs before the signature check, so "downloaded" means only that the bytes have arrived.
  auto on_finish = [&] { send(out, stop, progress::downloaded()); };
  auto package = updater->download(release, on_chunk, on_finish, stop);
  if (!package) return std::unexpected(from_component(package.error()));
  if (auto installed = updater->install(*package, stop); !installed) {
    return std::unexpected(from_component(installed.error()));
  }
  log::info(kTarget, "Update downloaded, installing");
  send(out, stop, progress::installing());
  return {};
}

}  // namespace

UpdateInfo update_info(const Release& release) {
  // The signature is left out: the page has no use for it, and the download reads it from its own
  // Release.
  return UpdateInfo{release.version, release.date, release.notes, release.download_url};
}

TOVEL_RECORD_JSON_WRITER(UpdateInfo)

namespace progress {
core::OJson checking() { return {{"phase", "checking"}}; }
core::OJson downloading(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  core::OJson j{{"phase", "downloading"}, {"downloaded", downloaded}};
  // The key is written even when the length is unknown, so the record keeps its shape.
  j["total"] = total;
  return j;
}
core::OJson downloaded() { return {{"phase", "downloaded"}}; }
core::OJson installing() { return {{"phase", "installing"}}; }
}  // namespace progress

std::string update_base(std::string_view built_in) {
  const char* env = std::getenv("TOVEL_UPDATE_BASE_URL");
  // The pointer is tested before it is used, since getenv gives null for an unset variable. A
  // value that is not valid UTF-8 falls back to `built_in` without an error. Trailing slashes go
  // because endpoint_for adds its own: "base//" becomes "base".
  std::string base(env && core::is_valid_utf8(env) ? std::string_view(env) : built_in);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::string endpoint_for(std::string_view base, config::UpdateChannel channel) {
  // The placeholders stay in the text here; Updater::fill replaces them for each request.
  return std::string(base) + "/v1/" + std::string(config::update_channel_name(channel)) +
         "/{{target}}/{{arch}}/{{current_version}}";
}

std::expected<Updater, UpdateError> build_updater(const UpdaterComponent& component, std::string_view built_in,
                                                  config::UpdateChannel channel) {
  auto endpoint = endpoint_for(update_base(built_in), channel);
  // Parsed before the builder sees it so that a malformed address is reported as UrlParse;
  // whatever the builder refuses comes back as Updater.
  if (auto url = core::Url::parse(endpoint); !url) return std::unexpected(UpdateError::url_parse(url.error().message));
  // The builder works on copies, so choosing a channel leaves the shared component's configuration
  // unchanged.
  UpdaterBuilder builder(component.config, component.host);
  if (auto set = builder.endpoints({endpoint}); !set) return std::unexpected(UpdateError::updater(set.error().message));
  auto updater = builder.build();
  if (!updater) return std::unexpected(UpdateError::updater(updater.error().message));
  return std::move(*updater);
}

std::expected<void, UpdateError> run_update_install(const UpdaterComponent& component, std::string_view built_in,
                                                    config::UpdateChannel channel, const core::ChannelPtr& on_progress,
                                                    std::stop_token stop) {
  auto outcome = run_body(component, built_in, channel, on_progress, stop);
  if (!outcome && outcome.error().kind == UpdateError::Kind::Join) return outcome;
  // Reached by successes and real failures only. An update that found nothing newer is logged as
  // Err(NoUpdateAvailable), one with a message as Err(Updater("text")).
  log::info(kTarget, "Update task finished: {}",
            outcome ? std::string("Ok(())") : "Err(" + debug_form(outcome.error()) + ")");
  return outcome;
}

}  // namespace tovel::update
