#pragma once
// Recognising mod files on the repositories by their content alone: Modrinth
// by the files' SHA-512 digests, CurseForge by its own 32-bit fingerprint.
// Both lookups always answer; what fails is logged (target
// content::mods::remote) and simply yields fewer entries.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/curseforge/client.hpp"
#include "tovel/modrinth/client.hpp"

namespace tovel::content {

inline constexpr std::string_view kModrinthPlatform = "modrinth";
inline constexpr std::string_view kCurseforgePlatform = "curseforge";

// What a repository says about one file.
struct RemoteCacheEntry {
  std::string platform;  // "modrinth" or "curseforge"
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
};

// Content digest to the entry last looked up for it.
using RemoteCache = std::map<std::string, TimedRemoteEntry>;

struct LookupResult {
  std::map<std::string, RemoteCacheEntry> entries;           // the digests recognised
  std::map<std::string, std::optional<std::string>> ids;     // every digest asked for
};

// CurseForge's file checksum: MurmurHash2 (seed 1) over the bytes other than tab, line feed, carriage return and space.
std::uint32_t curseforge_fingerprint(std::string_view bytes);

// The game's identifier on CurseForge.
inline constexpr int kCurseforgeGameId = 432;

// One version lookup, one project request, then one team request per recognised digest.
// `now` gives the lookup time in Unix seconds.
LookupResult lookup_modrinth_hashes(const modrinth::Settings& settings, const std::vector<std::string>& digests,
                                    RemoteCache& cache, std::uint64_t (*now)());

// One fingerprint request, then one mod request per exact match. Files are read through `paths`.
LookupResult lookup_curseforge_fingerprints(const curseforge::Settings& settings,
                                            const std::vector<std::string>& digests,
                                            const std::map<std::string, std::filesystem::path>& paths,
                                            RemoteCache& cache, std::uint64_t (*now)());

// Unix seconds, 0 for a clock before 1970.
std::uint64_t unix_now();

}  // namespace tovel::content
