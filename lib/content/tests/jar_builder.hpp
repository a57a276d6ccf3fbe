/*
 * Writes small ZIP archives for tests and reads files back as bytes. An archive meant to sit
 * inside another goes through a scratch file: it is written, read whole, then deleted, and its
 * bytes become an entry of the outer one. Failures while writing are thrown, so a test stops
 * before using a half-made archive.
 */
#pragma once
// Small ZIP archives for tests: entries by name, written with libzip.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tovel::content::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

enum class Compression { Deflate, Store };

inline void write_zip(const std::filesystem::path& path, const Entries& entries,
                      Compression compression = Compression::Deflate) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : entries) {
    // libzip keeps a pointer to the bytes and does not copy them. They are read in zip_close, so
    // the entries must outlive that call.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    if (compression == Compression::Store &&
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
      throw std::runtime_error("zip_set_file_compression failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A Forge mods.toml declaring `count` mods, all showing the document's `logo` when one is given.
inline std::string mods_toml(std::size_t count, const std::string& logo = {}) {
  std::string toml = "modLoader=\"javafml\"\nloaderVersion=\"[1,)\"\nlicense=\"MIT\"\n";
  // The logo line has to come before the first [[mods]] header, or TOML would make it a key of
  // that mod.
  if (!logo.empty()) toml += "logoFile=\"" + logo + "\"\n";
  // A count of 2 gives the ids m0 and m1.
  for (std::size_t i = 0; i < count; ++i) toml += "[[mods]]\nmodId=\"m" + std::to_string(i) + "\"\n";
  return toml;
}

// The bytes of an archive holding `entries` (for nesting inside another).
inline std::string zip_bytes(const std::filesystem::path& scratch, const Entries& entries,
                             Compression compression = Compression::Deflate) {
  // A file already at the scratch path is overwritten, and the path is gone afterwards.
  write_zip(scratch, entries, compression);
  std::string bytes = read_bytes(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

}  // namespace tovel::content::testing
