/*
 * Fetches the version lists of the mod loaders and offers them, with the game's own list, as named
 * commands. A loader request builds its address with service_url and parses the reply through
 * get_json; Quilt and Forge lists are then sorted by forge_version_key, while Fabric and NeoForge
 * lists keep the order received. The game, Forge and NeoForge handlers go through cached_list with
 * the managed VersionListCaches, so setup_version_lists has to run before they are called. The
 * Fabric and Quilt handlers fetch on each call, and their answer depends on the game version
 * passed in.
 */
#include "tovel/loader/version_lists.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "service_url.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/http/client.hpp"

namespace tovel::loader {

LoaderHosts LoaderHosts::from(const core::Endpoints& endpoints) {
  // The hosts are matched by position, so this order has to follow the one LoaderHosts expects.
  return {endpoints.fabric_meta, endpoints.quilt_meta, endpoints.forge_maven, endpoints.neoforge_maven};
}

std::uint64_t system_clock_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  // A time before the epoch would turn into a huge number in the unsigned cast below, so the
  // process stops instead.
  if (since.count() < 0) {
    std::fputs("Incorrect System Time\n", stderr);
    std::abort();
  }
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::optional<core::OJson> CachedList::fresh(std::uint64_t now) const {
  std::lock_guard lock(mutex_);
  // An entry exactly kListLifetimeSeconds old still counts. If the clock has gone back, the
  // unsigned difference wraps to a huge value and the entry is treated as expired.
  if (!entry_ || now - entry_->first > kListLifetimeSeconds) return std::nullopt;
  return entry_->second;
}

void CachedList::store(std::uint64_t now, core::OJson data) {
  std::lock_guard lock(mutex_);
  entry_ = std::make_pair(now, std::move(data));
}

// Splits at '-' and '.', so "1.20.1-47.2.0" becomes 1, 20, 1, 47, 2, 0. Pieces made only of digits
// become numbers, others stay text, and empty pieces are dropped, so "1..2" has the same key as
// "1.2".
std::vector<VersionSegment> forge_version_key(std::string_view version) {
  std::vector<VersionSegment> key;
  std::string piece;
  auto push = [&] {
    if (piece.empty()) return;
    if (std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      std::uint64_t value = 0;
      constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
      for (char c : piece) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product could wrap. With value 1844674407370955161 the
        // digit 5 still fits exactly, while 6 would overflow and the piece is held at the maximum.
        if (value > (kMax - digit) / 10) {
          value = kMax;
          break;
        }
        value = value * 10 + digit;
      }
      key.emplace_back(value);
    } else {
      key.emplace_back(std::move(piece));
    }
    // Also brings the string back to a known empty state after the move above.
    piece.clear();
  };
  for (char c : version) {
    if (c == '-' || c == '.') {
      push();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so it is pushed here.
  push();
  return key;
}

void sort_versions_descending(std::vector<std::string>& versions) {
  if (versions.size() < 2) return;
  // A number ranks below text, which is the order of the variant's alternatives.
  std::vector<std::vector<VersionSegment>> keys;
  keys.reserve(versions.size());
  for (const auto& v : versions) keys.push_back(forge_version_key(v));
  std::vector<std::size_t> order(versions.size());
  std::iota(order.begin(), order.end(), 0);
  // Indexes are sorted instead of the texts, so each key stays paired with its version. The
  // swapped operands give descending order: 47.10.0 comes before 47.2.0. Versions with equal keys,
  // such as "1.0" and "1.00", keep their order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[b] < keys[a]; });
  std::vector<std::string> sorted;
  sorted.reserve(versions.size());
  for (auto i : order) sorted.push_back(std::move(versions[i]));
  versions = std::move(sorted);
}

namespace {

std::expected<std::string, LoaderError> get_body(const std::string& url) {
  http::Request request;
  request.url = url;
  auto response = http::client().send(request);
  if (!response) return std::unexpected(LoaderError::network(response.error().message));
  return std::move(response->body);
}

// The whole body as T; any failure is a network failure, as the service sent something unusable.
template <class T>
std::expected<T, LoaderError> get_json(const std::string& url) {
  auto body = get_body(url);
  TOVEL_TRY(body);
  auto value = core::parse_json<T>(*body);
  if (!value) return std::unexpected(LoaderError::network(value.error().text()));
  return std::move(*value);
}

// The member "versions" of a NeoForge reply as texts.
std::expected<std::vector<std::string>, LoaderError> get_neoforge_versions(const std::string& url) {
  auto reply = get_json<core::Json>(url);
  TOVEL_TRY(reply);
  // A reply without the member goes on as JSON null, leaving the list parse below to judge it. A
  // failure there is a json_parse error, whereas a body that cannot be parsed at all is already a
  // network error from get_json.
  core::Json versions = reply->is_object() && reply->contains("versions") ? (*reply)["versions"] : core::Json();
  auto list = core::parse_json<std::vector<std::string>>(versions.dump());
  if (!list) return std::unexpected(LoaderError::json_parse(list.error().text()));
  return std::move(*list);
}

}  // namespace

std::expected<std::vector<FabricLoaderArtifact>, LoaderError> fetch_fabric_version_list(const LoaderHosts& hosts,
                                                                                        std::string_view mcversion) {
  return get_json<std::vector<FabricLoaderArtifact>>(
      service_url(hosts.fabric_meta, {fixed("v2"), fixed("versions"), fixed("loader"), encoded(mcversion)}));
}

std::expected<std::vector<QuiltVersion>, LoaderError> fetch_quilt_version_list(const LoaderHosts& hosts,
                                                                               std::string_view mcversion) {
  auto list = get_json<std::vector<QuiltVersion>>(
      service_url(hosts.quilt_meta, {fixed("v3"), fixed("versions"), fixed("loader"), encoded(mcversion)}));
  if (!list) return list;
  // Numeric piece by piece, like Forge's: a text order would put 0.9.2 above 0.29.0.
  std::vector<std::string> names;
  for (const auto& v : *list) names.push_back(v.loader.version);
  std::vector<std::vector<VersionSegment>> keys;
  for (const auto& n : names) keys.push_back(forge_version_key(n));
  // The same index sort as in sort_versions_descending, but it moves whole records, with the key
  // taken from the loader's version.
  std::vector<std::size_t> order(list->size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[b] < keys[a]; });
  std::vector<QuiltVersion> sorted;
  sorted.reserve(list->size());
  for (auto i : order) sorted.push_back(std::move((*list)[i]));
  return sorted;
}

std::expected<ForgeVersionMap, LoaderError> fetch_forge_version_list(const LoaderHosts& hosts) {
  auto map = get_json<ForgeVersionMap>(service_url(
      hosts.forge_maven, {fixed("net"), fixed("minecraftforge"), fixed("forge"), fixed("maven-metadata.json")}));
  if (!map) return map;
  // Sorts within each game version only; the map's own order is left alone.
  for (auto& [game, versions] : *map) sort_versions_descending(versions);
  return map;
}

std::expected<std::vector<std::string>, LoaderError> fetch_neoforge_version_list(const LoaderHosts& hosts) {
  auto api = [&](std::string_view artifact) {
    return service_url(hosts.neoforge_maven, {fixed("api"), fixed("maven"), fixed("versions"), fixed("releases"),
                                              fixed("net"), fixed("neoforged"), fixed(artifact)});
  };
  // NeoForge versions are listed under two artifact names, and both requests must succeed: a
  // failure of either fails the whole list.
  auto old_named = get_neoforge_versions(api("forge"));
  if (!old_named) return old_named;
  auto current = get_neoforge_versions(api("neoforge"));
  if (!current) return current;
  // The versions listed under "forge" go after those under "neoforge"; the two parts are not
  // sorted together.
  current->insert(current->end(), old_named->begin(), old_named->end());
  return current;
}

namespace {

template <class T>
std::expected<core::OJson, LoaderError> as_json(std::expected<T, LoaderError> value) {
  TOVEL_TRY(value);
  core::OJson j = *value;
  return j;
}

// Turns a LoaderError into the rejection form that command callers receive.
core::CommandOutcome answer(std::expected<core::OJson, LoaderError> result) {
  if (!result) return core::reject(result.error());
  return std::move(*result);
}

}  // namespace

// Each handler keeps its own copy of env, so the commands stay usable after this function returns.
std::vector<std::pair<std::string, core::CommandFn>> version_list_commands(VersionListEnv env) {
  std::vector<std::pair<std::string, core::CommandFn>> commands;
  commands.emplace_back("cmd_get_minecraft_version_list", [env](core::Invocation& inv) -> core::CommandOutcome {
    auto caches = inv.state<VersionListCaches>("state");
    TOVEL_TRY(caches);
    if (!env.fetch_manifest) return std::unexpected(core::OJson("the game version list is not available"));
    // This fetch already reports errors as JSON, so its result needs no pass through answer.
    std::function<std::expected<core::OJson, core::OJson>()> fetch = env.fetch_manifest;
    return cached_list((*caches)->manifest, env.clock, fetch);
  });
  commands.emplace_back("cmd_get_fabric_version_list", [env](core::Invocation& inv) {
    return inv.with_args<std::string>(
        [&](const std::string& mc) { return answer(as_json(fetch_fabric_version_list(env.hosts(), mc))); },
        "mcversion");
  });
  commands.emplace_back("cmd_get_quilt_version_list", [env](core::Invocation& inv) {
    return inv.with_args<std::string>(
        [&](const std::string& mc) { return answer(as_json(fetch_quilt_version_list(env.hosts(), mc))); }, "mcversion");
  });
  commands.emplace_back("cmd_get_forge_version_list", [env](core::Invocation& inv) -> core::CommandOutcome {
    auto caches = inv.state<VersionListCaches>("state");
    TOVEL_TRY(caches);
    // Captures by reference, so the function is good only during this call and must not be kept by
    // its receiver.
    std::function<std::expected<core::OJson, LoaderError>()> fetch = [&] {
      return as_json(fetch_forge_version_list(env.hosts()));
    };
    return answer(cached_list((*caches)->forge, env.clock, fetch));
  });
  commands.emplace_back("cmd_get_neoforge_version_list", [env](core::Invocation& inv) -> core::CommandOutcome {
    auto caches = inv.state<VersionListCaches>("state");
    TOVEL_TRY(caches);
    std::function<std::expected<core::OJson, LoaderError>()> fetch = [&] {
      return as_json(fetch_neoforge_version_list(env.hosts()));
    };
    return answer(cached_list((*caches)->neoforge, env.clock, fetch));
  });
  return commands;
}

void setup_version_lists(core::AppHandle& app) { app.manage<VersionListCaches>(); }

}  // namespace tovel::loader
