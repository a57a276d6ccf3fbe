#pragma once
// Region files (".mca", 32 x 32 chunks) and the compressions a chunk can be stored with.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovel/worldmap/error.hpp"

namespace tovel::worldmap {

using Bytes = std::vector<std::uint8_t>;

// No chunk of the game comes near this; a bigger output is a hostile or damaged file.
inline constexpr std::size_t kMaxChunkBytes = 64u << 20;

// One region file, opened once with its location table read: a render over
// many chunks of a region opens it once instead of once per chunk.
class RegionFile {
 public:
  // A missing file opens as a region without chunks.
  static std::expected<RegionFile, WorldMapError> open(const std::filesystem::path& region_dir, std::int32_t rx,
                                                       std::int32_t rz);
  bool has_chunk(int slot) const;
  // As read_region_chunk; safe to call from several threads at once.
  std::expected<std::optional<Bytes>, WorldMapError> read_chunk(int slot, std::int32_t cx, std::int32_t cz) const;

 private:
  std::shared_ptr<int> fd_;  // closed with the last copy
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> locations_;  // empty for a file below 8192 bytes
};

// One chunk's uncompressed NBT, nothing when the chunk is absent.
// `slot` is (cz & 31) * 32 + (cx & 31); cx, cz only name the chunk in messages.
std::expected<std::optional<Bytes>, WorldMapError> read_region_chunk(const std::filesystem::path& region_dir,
                                                                     std::int32_t rx, std::int32_t rz, int slot,
                                                                     std::int32_t cx, std::int32_t cz);

// Decompressors; each fails with its own message text, never beyond `limit` output bytes.
std::expected<Bytes, std::string> inflate_zlib(std::span<const std::uint8_t> in, std::size_t limit = kMaxChunkBytes);
std::expected<Bytes, std::string> inflate_gzip(std::span<const std::uint8_t> in, std::size_t limit = kMaxChunkBytes);
// Type 4: the stream framing starting 18 4D 22 04, or the game's own "LZ4Block" framing.
std::expected<Bytes, WorldMapError> decompress_lz4(std::span<const std::uint8_t> in,
                                                   std::size_t limit = kMaxChunkBytes);

}  // namespace tovel::worldmap
