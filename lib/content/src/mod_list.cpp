#include "tovel/content/mod_list.hpp"

#include <tbb/parallel_for.h>

#include <map>
#include <optional>

#include "tovel/content/mod_lookups.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/file_lock.hpp"
#include "tovel/core/log.hpp"
#include "tovel/core/record.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/hash/digest.hpp"

namespace tovel::content {

// The array form may stop after `mods`, as entries written before the fingerprint was kept do.
template <core::RecordOf<LocalCacheEntry> C, class V>
void for_each_field(C& c, V&& v) {
  v("mods", c.mods);
  v("fingerprint", c.fingerprint, core::omitted_when_absent);
}

TOVEL_LOCAL_RECORD(LocalCacheEntry, core::MissingKeys::Refused, core::RecordForm::ArrayMayStopEarly)

namespace fs = std::filesystem;

namespace {

using LocalCache = std::map<std::string, LocalCacheEntry>;

constexpr std::string_view kLocalCacheFile = "local.json";

// The bytes an icon's data URL stands for, as the bounds count them.
std::size_t icon_data_bytes(const std::string& url) {
  const std::size_t comma = url.find(',');
  return (comma == std::string::npos ? url.size() : url.size() - comma - 1) * 3 / 4;
}

// Entries written before icons were bounded may carry megabytes of them on each record: such an entry is
// dropped, so its file is read again and stored within the bounds.
bool icons_within_bounds(const LocalCacheEntry& entry) {
  std::size_t total = 0;
  for (const auto& mod : entry.mods) {
    if (!mod.icon) continue;
    const std::size_t bytes = icon_data_bytes(*mod.icon);
    if (bytes > kMaxIconBytes) return false;
    total += bytes;
  }
  return total <= kMaxIconBytesPerFile;
}

LocalCache read_local_cache(const fs::path& file) {
  auto bytes = core::read_file(file);
  if (!bytes) return {};
  auto cache = core::parse_json<LocalCache>(*bytes);
  if (!cache) return {};
  std::erase_if(*cache, [](const auto& entry) { return !icons_within_bounds(entry.second); });
  return std::move(*cache);
}

// Shown when a file cannot be read: named after the file, loader unknown.
ResolvedMod placeholder(const fs::path& path) {
  ResolvedMod mod;
  mod.path = path.string();
  mod.name = core::utf8_lossy(path.filename().native());
  mod.loader = ModLoaderKind::Unknown;
  return mod;
}

// What the parallel pass learnt about one file.
struct FileOutcome {
  std::optional<std::string> hash;
  std::vector<ResolvedMod> mods;
  std::optional<std::uint32_t> fingerprint;
  bool listed = false;  // not skipped
  bool cache = false;   // a new entry for local.json, or a fingerprint for a known one
};

FileOutcome read_one(const fs::path& path, hash::FileDigest& hash, const LocalCache& known) {
  FileOutcome out;
  if (!hash) {
    log::warn(kModLogTarget, "Failed to hash {}: {}", path.string(), hash.error().message());
    return out;
  }
  out.hash = std::move(*hash);
  const auto entry = known.find(*out.hash);
  if (entry != known.end()) {
    out.mods = entry->second.mods;
    out.fingerprint = entry->second.fingerprint;
  } else {
    auto mods = read_mod_jar(path);
    if (mods) {
      out.mods = std::move(*mods);
      out.cache = true;
    } else if (mods.error().kind == ContentError::Kind::NotAModFile) {
      return out;
    } else {
      log::warn(kModLogTarget, "Failed to parse mod {}: {}", path.string(), mods.error().display());
      out.mods = {placeholder(path)};
      // Only a verdict on the content is remembered; an I/O failure may pass.
      out.cache = mods.error().kind != ContentError::Kind::Io;
    }
  }
  if (out.mods.empty()) return out;
  // Worked out once per content, here on the pool; later listings take it from local.json.
  if (!out.fingerprint) {
    if (auto fp = fingerprint_mod_file(path)) {
      out.fingerprint = *fp;
      if (entry != known.end()) out.cache = true;
    } else {
      log::warn(kModLogTarget, "Failed to fingerprint {}: {}", path.string(), fp.error().message());
    }
  }
  const bool disabled = is_disabled_name(path.filename().native());
  for (auto& mod : out.mods) {
    mod.disabled = disabled;
    mod.path = path.string();
  }
  out.listed = true;
  return out;
}

void save_local_cache_locked(const fs::path& file, const LocalCache& added) {
  LocalCache merged = read_local_cache(file);
  for (const auto& [hash, entry] : added) {
    auto [it, inserted] = merged.emplace(hash, entry);
    if (!inserted && !it->second.fingerprint) it->second.fingerprint = entry.fingerprint;
  }
  std::string text;
  try {
    core::OJson j = core::OJson::object();
    for (const auto& [hash, entry] : merged) j[hash] = entry;
    text = core::dump_compact(j);
  } catch (const std::exception&) {
    log::warn(kModLogTarget, "Failed to serialize local mod cache");
    return;
  }
  if (auto written = core::write_file_atomic(file, text); !written)
    log::warn(kModLogTarget, "Failed to save local mod cache: {}", written.error().message());
}

// Adds this listing's entries to what is on disk now, under the file's lock:
// another listing may have written its own entries since this one read the file.
void save_local_cache(const fs::path& file, const LocalCache& added) {
  core::with_file_locked(
      file,
      [](const std::error_code& ec) { log::warn(kModLogTarget, "Failed to save local mod cache: {}", ec.message()); },
      [&] { save_local_cache_locked(file, added); });
}

}  // namespace

fs::path mod_cache_dir(const fs::path& cache) { return cache / "mods"; }

TOVEL_RECORD_JSON(LocalCacheEntry)

std::expected<std::string, std::error_code> hash_mod_file(const fs::path& path) {
  return std::move(hash::file_digests(hash::Checksum::Algorithm::Sha512, std::span(&path, 1)).front());
}

std::vector<fs::path> mod_file_candidates(const fs::path& mods_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(mods_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || type_ec) continue;
    // Paths reach the page as text: one name that is not UTF-8 is passed over, not the whole list.
    if (!core::is_valid_utf8(it->path().filename().native())) {
      log::warn(kModLogTarget, "Skipping mod file with a name that is not UTF-8: {}",
                core::utf8_lossy(it->path().string()));
      continue;
    }
    files.push_back(it->path());
  }
  return files;
}

std::vector<ModFileRecord> list_mod_files(const fs::path& mods_dir, const fs::path& cache_dir) {
  const std::vector<fs::path> files = mod_file_candidates(mods_dir);

  std::error_code dir_ec;
  fs::create_directories(cache_dir, dir_ec);
  if (dir_ec || !fs::is_directory(cache_dir, dir_ec)) {
    if (!dir_ec) dir_ec = std::make_error_code(std::errc::not_a_directory);
    log::warn(kModLogTarget, "Failed to create mod cache directory: {}", dir_ec.message());
    return {};
  }
  const fs::path local_file = cache_dir / kLocalCacheFile;
  const LocalCache known = read_local_cache(local_file);

  // Every byte of every file, on every listing: a file changed in place may keep its size and times.
  std::vector<hash::FileDigest> digests = hash::file_digests(hash::Checksum::Algorithm::Sha512, files);
  std::vector<FileOutcome> outcomes(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(),
                    [&](std::size_t i) { outcomes[i] = read_one(files[i], digests[i], known); });

  std::vector<ModFileRecord> records;
  LocalCache added;
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileOutcome& o = outcomes[i];
    if (!o.listed) continue;
    if (o.cache && !added.contains(*o.hash)) added.emplace(*o.hash, LocalCacheEntry{o.mods, o.fingerprint});
    records.push_back({std::move(*o.hash), files[i], std::move(o.mods), o.fingerprint});
  }
  if (!added.empty()) save_local_cache(local_file, added);
  return records;
}

}  // namespace tovel::content
