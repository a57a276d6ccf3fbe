/*
 * Ties mod files to their Modrinth and CurseForge projects and lays what the repositories say over
 * the metadata read from the jars. parse_mod_dir lists a folder, has resolve_remote_entries find
 * one entry per file digest and applies it with attach_remote_entry; check_mod_installed does the
 * same for the files of a single project. Both work from cache files keyed by digest: one of
 * entries for each repository and one of project ids. The caches are loaded without a lock,
 * lookups add to them in memory, and only what was learnt is merged into the files under a lock.
 * Failed lookups and saves are logged, and the mods are still returned.
 */
#include "tovel/content/mod_identity.hpp"

#include <atomic>
#include <exception>
#include <expected>
#include <future>
#include <set>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/record.hpp"
#include "tovel/hash/digest.hpp"

namespace tovel::content {

template <core::RecordOf<ModInstalledInfo> C, class V>
void for_each_field(C& c, V&& v) {
  v("installed", c.installed);
  v("mods", c.mods);
}

TOVEL_LOCAL_RECORD(ModInstalledInfo, core::MissingKeys::Refused)

namespace fs = std::filesystem;

namespace {

// Far above the entries of every mod a player could keep; a larger file is not one of ours.
constexpr core::ReadLimits kCacheFileLimits{std::size_t{64} << 20};

template <class Map>
Map load_map(const fs::path& file) {
  auto bytes = core::read_file(file, kCacheFileLimits);
  // An unreadable, oversized or malformed cache counts as an empty one. The next rewrite that has
  // something to add then replaces the file with just those additions.
  if (!bytes) return {};
  auto parsed = core::parse_json<Map>(*bytes);
  if (!parsed) return {};
  return std::move(*parsed);
}

// Tells the two failures apart for the log: when `serializing` is set, `error` holds nothing of
// use.
struct RewriteFailure {
  bool serializing = false;  // else saving, for `error`
  std::error_code error;
};

template <class Map, class Merge>
std::expected<void, RewriteFailure> rewrite_locked(const fs::path& file, Merge& merge) {
  // The caller must hold the lock. The merge starts from what the file holds now, not from the
  // copy loaded before the lookups, so entries saved by another process in between are kept.
  const Map before = load_map<Map>(file);
  Map merged = before;
  merge(merged);
  // Most listings learn nothing new; the file is then left as it is.
  if (merged == before) return {};
  std::string text;
  // The text is complete before the file is touched, so a throw here leaves the old file as it
  // was.
  try {
    core::OJson j = core::OJson::object();
    for (const auto& [digest, value] : merged) j[digest] = value;
    text = core::dump_compact(j);
  } catch (const std::exception&) {
    return std::unexpected(RewriteFailure{true, {}});
  }
  if (auto written = core::write_file_atomic(file, text); !written)
    return std::unexpected(RewriteFailure{false, written.error()});
  return {};
}

// Re-reads the file under both locks, lets `merge` change what it holds and
// writes the result back atomically when that changed anything.
template <class Map, class Merge>
std::expected<void, RewriteFailure> rewrite(const fs::path& file, Merge merge) {
  return core::with_file_locked(
      file,
      [](const std::error_code& ec) -> std::expected<void, RewriteFailure> {
        return std::unexpected(RewriteFailure{false, ec});
      },
      [&] { return rewrite_locked<Map>(file, merge); });
}

std::optional<TimedRemoteEntry> fresh_entry(const RemoteCache& cache, const std::string& digest, std::uint64_t now) {
  auto it = cache.find(digest);
  // Absent and expired look the same to the callers: in both cases the repository is asked.
  if (it == cache.end() || !is_fresh(it->second, now)) return std::nullopt;
  return it->second;
}

// The entries a lookup added to `cache`, to be saved.
RemoteCache learnt_from(const LookupResult& result, const RemoteCache& cache) {
  RemoteCache out;
  for (const auto& [digest, entry] : result.entries) {
    // The entry is taken from the cache because only there does it carry its time. `cache` must
    // therefore be the one that was passed to the lookup.
    if (auto it = cache.find(digest); it != cache.end()) out.emplace(digest, it->second);
  }
  return out;
}

// A lookup that throws is a lookup that failed: logged, and nothing learnt.
template <class Lookup>
LookupResult guarded(Lookup lookup) {
  // After a throw the result is empty, so learnt_from finds nothing to save even if the lookup had
  // already added entries to the cache.
  try {
    return lookup();
  } catch (const std::exception& e) {
    log::warn(kModLogTarget, "Mod lookup failed: {}", e.what());
    return {};
  }
}

void merge_entries(std::map<std::string, RemoteCacheEntry>& into, const LookupResult& result) {
  // emplace keeps an entry that is already there, so the order of the calls decides which
  // repository is shown.
  for (const auto& [digest, entry] : result.entries) into.emplace(digest, entry);
}

void merge_ids(IdentityUpdates& into, const LookupResult& result) {
  for (const auto& [digest, id] : result.ids) into[digest] = id;
}

void merge_learnt(RemoteCache& into, const RemoteCache& learnt) {
  for (const auto& [digest, entry] : learnt) into[digest] = entry;
}

}  // namespace

RemoteSources remote_sources(const core::Endpoints& endpoints) {
  return RemoteSources{modrinth::settings(endpoints), curseforge::settings(endpoints), unix_now};
}

bool is_fresh(const TimedRemoteEntry& entry, std::uint64_t now) {
  // A time ahead of the clock counts as age 0: for ts 200 and now 150 the unsigned subtraction
  // would wrap to a huge age and expire the entry. An age equal to the lifetime is no longer
  // fresh.
  const std::uint64_t age = now > entry.ts ? now - entry.ts : 0;
  return age < kRemoteEntryLifetime;
}

TOVEL_RECORD_JSON(IdentityEntry)

TOVEL_RECORD_JSON_WRITER(ModInstalledInfo)

RemoteCache load_remote_cache(const fs::path& cache_dir, std::string_view file_name) {
  return load_map<RemoteCache>(cache_dir / file_name);
}

IdentityCache load_identity_cache(const fs::path& cache_dir) {
  return load_map<IdentityCache>(cache_dir / kIdentityCacheFile);
}

void save_remote_cache(const fs::path& cache_dir, std::string_view file_name, const RemoteCache& learnt) {
  // Nothing learnt means no lock is taken and the file is not read.
  if (learnt.empty()) return;
  auto done = rewrite<RemoteCache>(cache_dir / file_name, [&](RemoteCache& merged) { merge_learnt(merged, learnt); });
  if (done) return;
  if (done.error().serializing) {
    log::warn(kModLogTarget, "Failed to serialize mod cache {}", file_name);
  } else {
    log::warn(kModLogTarget, "Failed to save mod cache {}: {}", file_name, done.error().error.message());
  }
}

void save_identity_cache(const fs::path& cache_dir, const IdentityUpdates& modrinth,
                         const IdentityUpdates& curseforge) {
  if (modrinth.empty() && curseforge.empty()) return;
  auto done = rewrite<IdentityCache>(cache_dir / kIdentityCacheFile, [&](IdentityCache& merged) {
    // Each repository sets only its own field, so an id already known from the other one survives.
    for (const auto& [digest, id] : modrinth) merged[digest].modrinth = id;
    for (const auto& [digest, id] : curseforge) merged[digest].curseforge = id;
  });
  if (done) return;
  if (done.error().serializing) {
    log::warn(kModLogTarget, "Failed to serialize identity cache");
  } else {
    log::warn(kModLogTarget, "Failed to save identity cache: {}", done.error().error.message());
  }
}

// Chooses one entry per digest. Files whose ids are known on both repositories need just one
// entry, so the repositories are tried one after the other; for the others both are consulted,
// because both ids are wanted. A digest that neither knows is absent from the result.
std::map<std::string, RemoteCacheEntry> resolve_remote_entries(const std::vector<ModFileRecord>& records,
                                                               const FilePaths& paths, std::uint64_t now,
                                                               const fs::path& cache_dir,
                                                               const RemoteSources& sources) {
  RemoteCache modrinth_cache = load_remote_cache(cache_dir, kModrinthCacheFile);
  RemoteCache curseforge_cache = load_remote_cache(cache_dir, kCurseforgeCacheFile);
  const IdentityCache identities = load_identity_cache(cache_dir);

  // Fingerprints the listing already has (from local.json or worked out there): no file is read again for them.
  Fingerprints fingerprints;
  for (const auto& record : records)
    if (record.fingerprint) fingerprints[record.hash] = *record.fingerprint;

  std::vector<std::string> identified, unidentified;
  for (const auto& record : records) {
    auto it = identities.find(record.hash);
    // One known id is not enough: such a file goes the unidentified way, where a fresh cache entry
    // still spares its repository the question.
    const bool known = it != identities.end() && it->second.modrinth && it->second.curseforge;
    (known ? identified : unidentified).push_back(record.hash);
  }

  std::map<std::string, RemoteCacheEntry> shown;
  IdentityUpdates modrinth_ids, curseforge_ids;
  RemoteCache modrinth_learnt, curseforge_learnt;

  // Identified files: a fresh entry of either repository, else Modrinth, else CurseForge.
  std::vector<std::string> stale;
  for (const auto& digest : identified) {
    if (auto e = fresh_entry(modrinth_cache, digest, now)) {
      shown.emplace(digest, e->entry);
    } else if (auto e = fresh_entry(curseforge_cache, digest, now)) {
      shown.emplace(digest, e->entry);
    } else {
      stale.push_back(digest);
    }
  }
  if (!stale.empty()) {
    // No ids are collected in this branch, as both are already in the identity cache.
    auto found = guarded([&] { return lookup_modrinth_hashes(sources.modrinth, stale, modrinth_cache, sources.now); });
    merge_entries(shown, found);
    merge_learnt(modrinth_learnt, learnt_from(found, modrinth_cache));
  }
  std::vector<std::string> rest;
  // Only what Modrinth did not answer goes on: of three stale digests with two found there, one is
  // looked up on CurseForge.
  for (const auto& digest : identified)
    if (!shown.contains(digest)) rest.push_back(digest);
  if (!rest.empty()) {
    auto found = guarded([&] {
      return lookup_curseforge_fingerprints(sources.curseforge, rest, paths, curseforge_cache, sources.now,
                                            fingerprints);
    });
    merge_entries(shown, found);
    merge_learnt(curseforge_learnt, learnt_from(found, curseforge_cache));
  }

  // Unidentified files: each repository's fresh entry, else that repository is asked.
  if (!unidentified.empty()) {
    std::vector<std::string> ask_modrinth, ask_curseforge;
    for (const auto& digest : unidentified) {
      if (auto e = fresh_entry(modrinth_cache, digest, now)) {
        // When both caches are fresh, Modrinth's entry is shown, as it is put in first. An entry
        // placed here also stays ahead of whatever a lookup below returns; that answer then adds
        // only its id and its cache entry.
        shown.emplace(digest, e->entry);
        modrinth_ids[digest] = e->entry.project_id;
      } else {
        ask_modrinth.push_back(digest);
      }
      if (auto e = fresh_entry(curseforge_cache, digest, now)) {
        shown.emplace(digest, e->entry);
        curseforge_ids[digest] = e->entry.project_id;
      } else {
        ask_curseforge.push_back(digest);
      }
    }
    // Both repositories are asked at once; for a file both know, the first answer is shown.
    std::atomic<int> finished{0};
    int curseforge_rank = 0;
    // The task uses curseforge_cache and this thread modrinth_cache, so neither map is shared
    // while both lookups run.
    auto curseforge_task = std::async(std::launch::async, [&] {
      auto found = guarded([&] {
        return lookup_curseforge_fingerprints(sources.curseforge, ask_curseforge, paths, curseforge_cache, sources.now,
                                              fingerprints);
      });
      curseforge_rank = finished.fetch_add(1);
      return found;
    });
    LookupResult from_modrinth =
        guarded([&] { return lookup_modrinth_hashes(sources.modrinth, ask_modrinth, modrinth_cache, sources.now); });
    // fetch_add returns the count before the addition: whoever finishes first gets 0, the other 1.
    const int modrinth_rank = finished.fetch_add(1);
    // Waits for the task, after which its plain int curseforge_rank may be read. Both answers are
    // always awaited; the ranks decide only which is shown.
    LookupResult from_curseforge = curseforge_task.get();
    if (curseforge_rank < modrinth_rank) {
      merge_entries(shown, from_curseforge);
      merge_entries(shown, from_modrinth);
    } else {
      merge_entries(shown, from_modrinth);
      merge_entries(shown, from_curseforge);
    }
    // Ids and entries are kept from both answers, whichever one is shown, so that the next call
    // can find the file identified.
    merge_ids(modrinth_ids, from_modrinth);
    merge_ids(curseforge_ids, from_curseforge);
    merge_learnt(modrinth_learnt, learnt_from(from_modrinth, modrinth_cache));
    merge_learnt(curseforge_learnt, learnt_from(from_curseforge, curseforge_cache));
  }

  save_remote_cache(cache_dir, kModrinthCacheFile, modrinth_learnt);
  save_remote_cache(cache_dir, kCurseforgeCacheFile, curseforge_learnt);
  save_identity_cache(cache_dir, modrinth_ids, curseforge_ids);
  return shown;
}

// Overwrites the jar's own metadata where the repository gives something; an empty or absent name,
// description, icon or version leaves the jar's value. The source and its ids are set in any case.
void attach_remote_entry(ResolvedMod& mod, const RemoteCacheEntry& entry) {
  auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (!entry.name.empty()) mod.name = entry.name;
  if (given(entry.description)) mod.description = entry.description;
  if (given(entry.icon_url)) mod.icon = entry.icon_url;
  if (given(entry.version_number)) mod.version = entry.version_number;
  if (!entry.authors.empty()) {
    // The list is replaced as a whole, so the jar's authors go together with their contacts.
    mod.authors.clear();
    for (const auto& name : entry.authors) mod.authors.push_back(ResolvedAuthorInfo{name, std::nullopt});
  }
  // The loader is filled in only when the jar did not tell it. The order of the tests matters for
  // an entry that lists several: "fabric" with "quilt" gives Quilt.
  if (mod.loader == ModLoaderKind::Unknown) {
    auto lists = [&](std::string_view loader) {
      for (const auto& l : entry.loaders)
        if (l == loader) return true;
      return false;
    };
    if (lists("quilt")) {
      mod.loader = ModLoaderKind::Quilt;
    } else if (lists("fabric")) {
      mod.loader = ModLoaderKind::Fabric;
    } else if (lists("forge") || lists("neoforge")) {
      mod.loader = ModLoaderKind::Forge;
    }
  }
  mod.source = entry.platform;
  mod.source_id = entry.project_id;
  mod.version_id = entry.version_id;
}

std::vector<ResolvedMod> parse_mod_dir(const fs::path& mods_dir, const fs::path& cache_dir,
                                       const RemoteSources& sources) {
  const std::uint64_t now = sources.now();
  std::vector<ModFileRecord> records = list_mod_files(mods_dir, cache_dir);
  std::map<std::string, RemoteCacheEntry> remote;
  if (!records.empty()) {
    FilePaths paths;
    // Files with equal content share a digest, so one path, the last, stands for all of them.
    for (const auto& record : records) paths[record.hash] = record.path;
    try {
      // If this throws, `remote` stays empty and the mods are listed with their own metadata.
      remote = resolve_remote_entries(records, paths, now, cache_dir, sources);
    } catch (const std::exception& e) {
      log::warn(kModLogTarget, "Failed to resolve mods on the repositories: {}", e.what());
    }
  }
  std::vector<ResolvedMod> out;
  for (auto& record : records) {
    auto entry = remote.find(record.hash);
    for (auto& mod : record.mods) {
      // An entry belongs to the file, so it is applied to each mod its record holds.
      if (entry != remote.end()) attach_remote_entry(mod, entry->second);
      out.push_back(std::move(mod));
    }
  }
  return out;
}

ModInstalledInfo check_mod_installed(const fs::path& mods_dir, const fs::path& cache_dir, ModPlatform platform,
                                     const std::string& project_id, const RemoteSources& sources) {
  // The identity cache alone says which digests belong to the project, so a file counts only once
  // its id has been saved there. With no such digest the function returns before hashing anything.
  const IdentityCache identities = load_identity_cache(cache_dir);
  std::set<std::string> tied;
  for (const auto& [digest, identity] : identities) {
    const auto& id = platform == ModPlatform::Modrinth ? identity.modrinth : identity.curseforge;
    if (id && *id == project_id) tied.insert(digest);
  }
  if (tied.empty()) return {};

  FilePaths kept;
  const std::vector<fs::path> candidates = mod_file_candidates(mods_dir);
  const std::vector<hash::FileDigest> digests = hash::file_digests(hash::Checksum::Algorithm::Sha512, candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Results are matched to candidates by index; one without a digest is passed over. Copies of
    // the same file collapse into one entry.
    if (digests[i] && tied.contains(*digests[i])) kept[*digests[i]] = candidates[i];
  }
  if (kept.empty()) return {};

  const bool modrinth = platform == ModPlatform::Modrinth;
  RemoteCache cache = load_remote_cache(cache_dir, modrinth ? kModrinthCacheFile : kCurseforgeCacheFile);
  RemoteCache learnt;
  IdentityUpdates ids;
  // A matching digest is enough for "installed": a file that then fails to parse adds no mods but
  // does not take this back.
  ModInstalledInfo info{true, {}};
  for (const auto& [digest, path] : kept) {
    auto mods = read_mod_jar(path);
    if (!mods) {
      if (mods.error().kind != ContentError::Kind::NotAModFile)
        log::warn(kModLogTarget, "Failed to parse mod {}: {}", path.string(), mods.error().display());
      continue;
    }
    std::optional<RemoteCacheEntry> entry;
    // The clock is read anew for each file, since the lookups in this loop may take time.
    if (auto fresh = fresh_entry(cache, digest, sources.now())) {
      entry = fresh->entry;
      ids[digest] = fresh->entry.project_id;
    } else {
      auto found = guarded([&] {
        return modrinth ? lookup_modrinth_hashes(sources.modrinth, {digest}, cache, sources.now)
                        : lookup_curseforge_fingerprints(sources.curseforge, {digest}, kept, cache, sources.now);
      });
      // Without an answer the mods are still added, with the jar's metadata alone.
      if (auto it = found.entries.find(digest); it != found.entries.end()) entry = it->second;
      merge_ids(ids, found);
      merge_learnt(learnt, learnt_from(found, cache));
    }
    for (auto& mod : *mods) {
      if (entry) attach_remote_entry(mod, *entry);
      info.mods.push_back(std::move(mod));
    }
  }
  save_remote_cache(cache_dir, modrinth ? kModrinthCacheFile : kCurseforgeCacheFile, learnt);
  // The ids go into the slot of the repository that was asked; the other map is empty, so its ids
  // in the file stay as they are.
  save_identity_cache(cache_dir, modrinth ? ids : IdentityUpdates{}, modrinth ? IdentityUpdates{} : ids);
  return info;
}

}  // namespace tovel::content
