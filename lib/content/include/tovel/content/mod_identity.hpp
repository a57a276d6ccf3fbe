#pragma once
// Which repository project each mod file is, kept in three files of the mod
// cache folder beside local.json, all keyed by the file's SHA-512:
//   modrinth.json, curseforge.json  the last entry each repository gave, with its time
//   identity.json                   the project a file is on each repository
// A listing uses an entry for a day; after that, or for a file not identified
// on both repositories, it asks the repositories again. Nothing here ever
// fails a listing: what goes wrong is logged (content::mods::remote) and the
// file is shown without repository data.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/content/mod_list.hpp"
#include "tovel/content/mod_lookups.hpp"

namespace tovel::content {

// Where lookups go and what time it is.
struct RemoteSources {
  modrinth::Settings modrinth;
  curseforge::Settings curseforge;
  std::uint64_t (*now)() = unix_now;
};
// From a set of endpoints (the process's unless given) and the key setting.
RemoteSources remote_sources(const core::Endpoints& endpoints = core::endpoints());

inline constexpr std::string_view kModrinthCacheFile = "modrinth.json";
inline constexpr std::string_view kCurseforgeCacheFile = "curseforge.json";
inline constexpr std::string_view kIdentityCacheFile = "identity.json";

inline constexpr std::uint64_t kRemoteEntryLifetime = 86400;

// Used within a day of its lookup; an entry from the future counts as fresh.
bool is_fresh(const TimedRemoteEntry& entry, std::uint64_t now);

struct IdentityEntry {
  std::optional<std::string> modrinth;
  std::optional<std::string> curseforge;

  bool operator==(const IdentityEntry&) const = default;
};
template <core::RecordOf<IdentityEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("modrinth", c.modrinth);
  v("curseforge", c.curseforge);
}
core::JsonResult<void> read_value(core::JsonReader& r, IdentityEntry& out);
void to_json(core::OJson& j, const IdentityEntry& v);

using IdentityCache = std::map<std::string, IdentityEntry>;
// Digest to a project identifier; nothing: the repository does not know the file.
using IdentityUpdates = std::map<std::string, std::optional<std::string>>;

// A missing, unreadable or malformed file reads as empty.
RemoteCache load_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name);
IdentityCache load_identity_cache(const std::filesystem::path& cache_dir);

// Merge into what the file holds now (another run may have saved since this one read it).
void save_remote_cache(const std::filesystem::path& cache_dir, std::string_view file_name, const RemoteCache& learnt);
void save_identity_cache(const std::filesystem::path& cache_dir, const IdentityUpdates& modrinth,
                         const IdentityUpdates& curseforge);

// The repository entry to show for each listed file that one is known for.
// `paths` maps each digest to a file with that content; `now` is the listing's start.
using FilePaths = std::map<std::string, std::filesystem::path>;
std::map<std::string, RemoteCacheEntry> resolve_remote_entries(const std::vector<ModFileRecord>& records,
                                                               const FilePaths& paths, std::uint64_t now,
                                                               const std::filesystem::path& cache_dir,
                                                               const RemoteSources& sources);

// Shows a mod with what the repository says of it.
void attach_remote_entry(ResolvedMod& mod, const RemoteCacheEntry& entry);

// The records of every mod file of `mods_dir`, with repository data where known.
std::vector<ResolvedMod> parse_mod_dir(const std::filesystem::path& mods_dir, const std::filesystem::path& cache_dir,
                                       const RemoteSources& sources);

struct ModInstalledInfo {
  bool installed = false;
  std::vector<ResolvedMod> mods;
};
void to_json(core::OJson& j, const ModInstalledInfo& v);

// Whether a file of `mods_dir` is one that identity.json ties to the project;
// files it does not tie to any project are never looked up here.
ModInstalledInfo check_mod_installed(const std::filesystem::path& mods_dir, const std::filesystem::path& cache_dir,
                                     ModPlatform platform, const std::string& project_id, const RemoteSources& sources);

}  // namespace tovel::content

namespace tovel::core {
TOVEL_RECORD(content, IdentityEntry, MissingKeys::Refused)
}  // namespace tovel::core
