#pragma once
// Recognising mod files on the repositories by their content alone: Modrinth
// by the files' SHA-512 digests, CurseForge by its own 32-bit fingerprint.
// Both lookups always answer; what fails is logged (target
// content::mods::remote) and simply yields fewer entries.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tovel/content/mod_metadata.hpp"
#include "tovel/core/record.hpp"
#include "tovel/curseforge/client.hpp"
#include "tovel/modrinth/client.hpp"

namespace tovel::content {

// What a repository says about one file.
struct RemoteCacheEntry {
  ModPlatform platform = ModPlatform::Modrinth;
  std::string project_id;
  std::optional<std::string> version_id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::vector<std::string> authors;
  std::optional<std::string> download_url;
  std::optional<std::string> version_number;
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;

  bool operator==(const RemoteCacheEntry&) const = default;
};

struct TimedRemoteEntry {
  std::uint64_t ts = 0;  // Unix seconds of the lookup
  RemoteCacheEntry entry;

  bool operator==(const TimedRemoteEntry&) const = default;
};

template <core::RecordOf<RemoteCacheEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("platform", c.platform);
  v("project_id", c.project_id);
  v("version_id", c.version_id);
  v("name", c.name);
  v("description", c.description);
  v("icon_url", c.icon_url);
  v("authors", c.authors);
  v("download_url", c.download_url);
  v("version_number", c.version_number);
  v("loaders", c.loaders);
  v("game_versions", c.game_versions);
}
// Stored flat: `ts`, then the entry's own members.
template <core::RecordOf<TimedRemoteEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("ts", c.ts);
  for_each_field(c.entry, v);
}
core::JsonResult<void> read_value(core::JsonReader& r, RemoteCacheEntry& out);
core::JsonResult<void> read_value(core::JsonReader& r, TimedRemoteEntry& out);
void to_json(core::OJson& j, const RemoteCacheEntry& v);
void to_json(core::OJson& j, const TimedRemoteEntry& v);

// Content digest to the entry last looked up for it.
using RemoteCache = std::map<std::string, TimedRemoteEntry>;

struct LookupResult {
  std::map<std::string, RemoteCacheEntry> entries;  // the digests recognised
  // The repository's verdict on each digest it was asked about and answered
  // for: the project, or nothing when it does not know the digest. A digest
  // whose lookup failed (no answer, an answer that cannot be read, a file
  // that could not be fingerprinted) has no member: what was known of it stays.
  std::map<std::string, std::optional<std::string>> ids;
};

// CurseForge's file checksum: MurmurHash2 (seed 1) over the bytes other than tab, line feed, carriage return and space.
std::uint32_t curseforge_fingerprint(std::string_view bytes);
// The fingerprint of a whole file.
std::expected<std::uint32_t, std::error_code> fingerprint_mod_file(const std::filesystem::path& path);

// Content digest to the file's CurseForge fingerprint.
using Fingerprints = std::map<std::string, std::uint32_t>;

// The game's identifier on CurseForge.
inline constexpr int kCurseforgeGameId = 432;

// One version lookup, one project request, then one team request per recognised digest.
// `now` gives the lookup time in Unix seconds.
LookupResult lookup_modrinth_hashes(const modrinth::Settings& settings, const std::vector<std::string>& digests,
                                    RemoteCache& cache, std::uint64_t (*now)());

// One fingerprint request, then one mod request per exact match. A digest's
// fingerprint is taken from `known`, else worked out from its file in `paths`
// (those files are read at once, on the data-parallel pool).
LookupResult lookup_curseforge_fingerprints(const curseforge::Settings& settings,
                                            const std::vector<std::string>& digests,
                                            const std::map<std::string, std::filesystem::path>& paths,
                                            RemoteCache& cache, std::uint64_t (*now)(), const Fingerprints& known = {});

// Unix seconds, 0 for a clock before 1970.
std::uint64_t unix_now();

}  // namespace tovel::content

namespace tovel::core {
TOVEL_RECORD(content, RemoteCacheEntry, MissingKeys::Refused)
TOVEL_RECORD(content, TimedRemoteEntry, MissingKeys::Refused)
}  // namespace tovel::core
