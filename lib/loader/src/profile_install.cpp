// Fabric and Quilt: the service answers a whole version JSON for the chosen
// loader and game version; saving it is the installation.

#include <fmt/format.h>

#include "service_url.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/http/client.hpp"
#include "tovel/loader/install.hpp"
#include "tovel/version/library.hpp"
#include "tovel/version/version.hpp"

namespace tovel::loader {

// The arguments come game first, but the id puts the loader first: ("1.20.1", "0.15.0") gives
// "fabric-loader-0.15.0-1.20.1".
std::string fabric_version_id(std::string_view minecraft, std::string_view loader_version) {
  return fmt::format("fabric-loader-{}-{}", loader_version, minecraft);
}
std::string quilt_version_id(std::string_view minecraft, std::string_view loader_version) {
  return fmt::format("quilt-loader-{}-{}", loader_version, minecraft);
}
// Here the game version leads: ("1.20.1", "47.2.0") gives "1.20.1-forge-47.2.0".
std::string forge_version_id(std::string_view minecraft, std::string_view forge_version) {
  return fmt::format("{}-forge-{}", minecraft, forge_version);
}
// The game version is no part of this id: "21.1.77" gives "neoforge-21.1.77".
std::string neoforge_version_id(std::string_view neoforge_version) {
  return fmt::format("neoforge-{}", neoforge_version);
}

namespace {

// Nothing is written until the reply has been parsed and its id checked, so a bad reply leaves no
// folder behind.
std::expected<void, LoaderError> save_profile(const std::string& url, const std::string& expected_id,
                                              const LoaderContext& ctx) {
  http::Request request;
  request.url = url;
  request.stop = ctx.stop;
  auto response = http::client().send(request);
  // A failed request is carried on as an error text with status 0, so read_version_json is the one
  // place that judges both a missing reply and a bad one.
  std::expected<std::string, std::string> body =
      response ? std::expected<std::string, std::string>(std::move(response->body))
               : std::unexpected(response.error().message);
  auto profile = version::read_version_json(body, response ? response->status : 0);
  if (!profile) return std::unexpected(LoaderError::network(profile.error().message));
  // The launch looks the loader up under this id; a profile saved under any
  // other name would be an installed version that never starts.
  if (profile->id != expected_id || !version::is_plain_name(expected_id)) {
    return std::unexpected(LoaderError::of(LoaderError::Kind::InvalidVersionJson, "id " + expected_id));
  }
  auto folder = ctx.dirs.versions / expected_id;
  std::error_code ec;
  // A folder that already exists is no error, so installing the same version again gets past this
  // step and writes the file anew.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(LoaderError::io(ec));
  // What is saved is the parsed profile serialized again, not the bytes the service sent.
  if (auto w = core::write_file_atomic(folder / (expected_id + ".json"), version::serialize_version_json(*profile));
      !w) {
    return std::unexpected(LoaderError::io(w.error()));
  }
  return {};
}

}  // namespace

std::expected<void, LoaderError> install_fabric(std::string_view minecraft, std::string_view loader_version,
                                                const LoaderContext& ctx) {
  log::info("install::fabric", "Saving version metadata file");
  return save_profile(
      service_url(ctx.hosts.fabric_meta, {fixed("v2"), fixed("versions"), fixed("loader"), encoded(minecraft),
                                          encoded(loader_version), fixed("profile"), fixed("json")}),
      fabric_version_id(minecraft, loader_version), ctx);
}

std::expected<void, LoaderError> install_quilt(std::string_view minecraft, std::string_view loader_version,
                                               const LoaderContext& ctx) {
  // The id is built from the same two versions as the address, so the reply is checked against
  // exactly what was asked for.
  return save_profile(
      service_url(ctx.hosts.quilt_meta, {fixed("v3"), fixed("versions"), fixed("loader"), encoded(minecraft),
                                         encoded(loader_version), fixed("profile"), fixed("json")}),
      quilt_version_id(minecraft, loader_version), ctx);
}

}  // namespace tovel::loader
