#pragma once
// The game and loader version lists the interface offers when an instance is
// made or edited. The game, Forge and NeoForge lists are kept for 1800
// seconds; the Fabric and Quilt lists depend on the game version and are
// fetched on every call.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tovel/core/endpoints.hpp"
#include "tovel/core/json.hpp"
#include "tovel/core/plugin.hpp"
#include "tovel/loader/error.hpp"
#include "tovel/loader/meta_records.hpp"

namespace tovel::loader {

// The loader services' base addresses.
struct LoaderHosts {
  std::string fabric_meta;
  std::string quilt_meta;
  std::string forge_maven;     // also serves the Forge version list
  std::string neoforge_maven;  // origin of the repository and of its version API

  static LoaderHosts from(const core::Endpoints& endpoints = core::endpoints());
};

// Whole seconds since the Unix epoch.
using Clock = std::function<std::uint64_t()>;
// The system clock; a clock before the epoch is a fatal error.
std::uint64_t system_clock_seconds();

inline constexpr std::uint64_t kListLifetimeSeconds = 1800;

// One cached list. The lock is held only to copy in or out, never across a
// request, so a slow service holds up nobody else.
class CachedList {
 public:
  // The kept list when it was fetched at most 1800 seconds before `now`. A
  // clock set back before the fetch counts as expired.
  std::optional<core::OJson> fresh(std::uint64_t now) const;
  void store(std::uint64_t now, core::OJson data);

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::uint64_t, core::OJson>> entry_;
};

// Answers from `cache` while fresh, else fetches and keeps a success; a
// failure leaves the cache as it was.
template <class E>
std::expected<core::OJson, E> cached_list(CachedList& cache, const Clock& clock,
                                          const std::function<std::expected<core::OJson, E>()>& fetch) {
  auto now = clock();
  if (auto kept = cache.fresh(now)) return std::move(*kept);
  auto fetched = fetch();
  if (fetched) cache.store(now, *fetched);
  return fetched;
}

// One piece of a Forge version's sort key.
using VersionSegment = std::variant<std::uint64_t, std::string>;
// Pieces split at '-' and '.', empty ones dropped; digit-only pieces are
// numbers (saturating), the rest text. Numbers rank below text.
std::vector<VersionSegment> forge_version_key(std::string_view version);
// Newest first, equal keys in their order; each key computed once.
void sort_versions_descending(std::vector<std::string>& versions);

using ForgeVersionMap = std::map<std::string, std::vector<std::string>>;

std::expected<std::vector<FabricLoaderArtifact>, LoaderError> fetch_fabric_version_list(const LoaderHosts& hosts,
                                                                                        std::string_view mcversion);
std::expected<std::vector<QuiltVersion>, LoaderError> fetch_quilt_version_list(const LoaderHosts& hosts,
                                                                               std::string_view mcversion);
std::expected<ForgeVersionMap, LoaderError> fetch_forge_version_list(const LoaderHosts& hosts);
// The neoforge artifact's versions, then the old forge-named artifact's.
std::expected<std::vector<std::string>, LoaderError> fetch_neoforge_version_list(const LoaderHosts& hosts);

// What the version-list commands run against. The game list comes from the
// install library, which owns the vendor's manifest; it answers the manifest
// as JSON or an error record.
struct VersionListEnv {
  std::function<LoaderHosts()> hosts = [] { return LoaderHosts::from(); };
  Clock clock = system_clock_seconds;
  std::function<std::expected<core::OJson, core::OJson>()> fetch_manifest;
};

// The three caches, one per cached command, registered as plugin state.
struct VersionListCaches {
  CachedList manifest;
  CachedList forge;
  CachedList neoforge;
};

// The five commands (cmd_get_*_version_list) for the `install` plugin's table;
// they read VersionListCaches from the plugin state.
std::vector<std::pair<std::string, core::CommandFn>> version_list_commands(VersionListEnv env = {});
// Registers the caches; call from the plugin's setup.
void setup_version_lists(core::AppHandle& app);

}  // namespace tovel::loader
