#pragma once
// The mods of an instance: every file of its mods folder, read once per
// content digest and remembered in the shared local.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tovel/content/mod_metadata.hpp"

namespace tovel::content {

inline constexpr std::string_view kModLogTarget = "content::mods::remote";

// <cache>/mods: local.json and the repository caches beside it.
std::filesystem::path mod_cache_dir(const std::filesystem::path& cache);

// SHA-512 of the whole file as 128 lower-case hexadecimal characters.
std::expected<std::string, std::error_code> hash_mod_file(const std::filesystem::path& path);

// What a file of this content holds, and its CurseForge fingerprint (kept
// beside the digest so that a listing never reads a known file for it; absent
// in entries written before it was kept, and added by the next listing).
struct LocalCacheEntry {
  std::vector<ResolvedMod> mods;
  std::optional<std::uint32_t> fingerprint;
};
core::JsonResult<void> read_value(core::JsonReader& r, LocalCacheEntry& out);
void to_json(core::OJson& j, const LocalCacheEntry& v);

// One listed file: its digest, path, the mods it holds and its fingerprint
// (absent when the file could not be read for it).
struct ModFileRecord {
  std::string hash;
  std::filesystem::path path;
  std::vector<ResolvedMod> mods;
  std::optional<std::uint32_t> fingerprint;
};

// The files of `mods_dir` a listing looks at, in directory order: regular
// files (links followed) whose names are UTF-8; nothing when it cannot be listed.
std::vector<std::filesystem::path> mod_file_candidates(const std::filesystem::path& mods_dir);

// Every mod file of `mods_dir` in listing order. Digests, unknown jars and
// missing fingerprints are worked out on the data-parallel pool; what was
// learnt is merged into `cache_dir`/local.json under its lock.
std::vector<ModFileRecord> list_mod_files(const std::filesystem::path& mods_dir,
                                          const std::filesystem::path& cache_dir);

}  // namespace tovel::content
