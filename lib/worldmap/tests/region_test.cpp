/*
 * Writes region files to a temporary directory and reads single chunks back through
 * read_region_chunk. Small encoders make the payload for each compression, region_with puts it
 * behind a header, and Read stores the file and performs the call. Results have two layers: an
 * error means the data was refused, while an empty optional means there is no chunk. The tests
 * keep the two apart and compare error texts exactly.
 */
#include "tovel/worldmap/region.hpp"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <lz4.h>
#include <sys/stat.h>
#include <zlib.h>

#include "nbt_builder.hpp"
#include "tovel/testing/temp_root.hpp"
#include "tovel/worldmap/chunk.hpp"

namespace tovel::worldmap {
namespace {

using test::Bytes;

Bytes zlib_bytes(const Bytes& in) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress2(out.data(), &n, in.data(), in.size(), 6);
  out.resize(n);
  return out;
}

Bytes gzip_bytes(const Bytes& in) {
  auto* c = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_gzip_compress_bound(c, in.size()));
  // The compressor fills the buffer while the argument is evaluated, and resize then trims it to
  // the size returned.
  out.resize(libdeflate_gzip_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// A bare block records neither its compressed nor its original size, so both framings below have
// to carry them.
Bytes lz4_raw(const Bytes& in) {
  Bytes out(LZ4_compressBound(static_cast<int>(in.size())));
  out.resize(LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                  static_cast<int>(in.size()), static_cast<int>(out.size())));
  return out;
}

void put_be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put_le32(Bytes& b, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// The stream framing: magic, three skipped bytes, then big-endian sizes per block.
Bytes lz4_stream(const Bytes& in) {
  Bytes out = {0x18, 0x4D, 0x22, 0x04, 0, 0, 0};
  std::size_t half = in.size() / 2;
  // Two blocks, so that a reader which stops after the first returns only half of the chunk.
  for (const auto& part : {Bytes(in.begin(), in.begin() + half), Bytes(in.begin() + half, in.end())}) {
    auto c = lz4_raw(part);
    put_be32(out, c.size());
    put_be32(out, part.size());
    out.insert(out.end(), c.begin(), c.end());
  }
  // A pair of zero sizes marks the end.
  put_be32(out, 0);
  put_be32(out, 0);
  return out;
}

// The framing the game's writer produces: "LZ4Block" headers, little-endian sizes, a closing empty block.
Bytes lz4_game(const Bytes& in) {
  Bytes out;
  // A header is 21 bytes: the 8-byte mark, the method, the compressed and original sizes, and a
  // checksum. The checksum stays zero, and the chunk is still expected to read back.
  auto header = [&](std::uint8_t method, std::uint32_t c, std::uint32_t u) {
    out.insert(out.end(), {'L', 'Z', '4', 'B', 'l', 'o', 'c', 'k'});
    out.push_back(method);
    put_le32(out, c);
    put_le32(out, u);
    put_le32(out, 0);
  };
  std::size_t half = in.size() / 2;
  auto c = lz4_raw(Bytes(in.begin(), in.begin() + half));
  // One half is compressed and the other stored as is, so both block methods occur in a single
  // stream.
  header(0x26, c.size(), half);
  out.insert(out.end(), c.begin(), c.end());
  header(0x10, in.size() - half, in.size() - half);  // a stored block
  out.insert(out.end(), in.begin() + half, in.end());
  header(0x10, 0, 0);
  return out;
}

// A region file whose chunk in `slot` holds `payload` under compression `type`.
Bytes region_with(int slot, std::uint8_t type, const Bytes& payload, std::optional<std::uint32_t> declared = {}) {
  Bytes file(8192, 0);
  // The table entry is fixed at sector 2 with a length of one sector. The payload and its 5 header
  // bytes should therefore fit in 4096 bytes.
  file[slot * 4 + 2] = 2;
  file[slot * 4 + 3] = 1;
  // `declared` replaces the true length, for headers that disagree with their data; otherwise it
  // is the payload plus the type byte.
  put_be32(file, declared.value_or(static_cast<std::uint32_t>(payload.size() + 1)));
  file.push_back(type);
  file.insert(file.end(), payload.begin(), payload.end());
  file.resize((file.size() + 4095) / 4096 * 4096);
  return file;
}

// Owns its directory, and each call overwrites the same file, so one Read can serve several files
// in turn.
struct Read {
  testing::TempDir dir;
  std::expected<std::optional<Bytes>, WorldMapError> operator()(const Bytes& file, int slot = 5) {
    test::write_file(dir.path() / "r.0.-1.mca", file);
    // The coordinates 3,-7 are passed separately from the slot and need not agree with it; the
    // error messages expected below quote them.
    return read_region_chunk(dir.path(), 0, -1, slot, 3, -7);
  }
};

TEST(RegionChunk, EveryCompressionGivesTheChunkBack) {
  // The repeated letter gives the compressors something to shrink, yet the chunk still fits one
  // sector uncompressed.
  Bytes chunk = test::nbt_root([](auto& w) { w.int_("xPos", 3).string("pad", std::string(3000, 'q')); });
  struct Case {
    const char* what;
    std::uint8_t type;
    Bytes payload;
  } cases[] = {{"gzip", 1, gzip_bytes(chunk)},
               {"zlib", 2, zlib_bytes(chunk)},
               {"none", 3, chunk},
               {"lz4 stream", 4, lz4_stream(chunk)},
               {"lz4 as the game writes it", 4, lz4_game(chunk)}};
  for (const auto& c : cases) {
    Read read;
    auto got = read(region_with(5, c.type, c.payload));
    ASSERT_TRUE(got) << c.what << ": " << got.error().display();
    ASSERT_TRUE(*got) << c.what;
    EXPECT_EQ(**got, chunk) << c.what;
  }
}

TEST(RegionChunk, AbsentChunksAreNotErrors) {
  Read read;
  EXPECT_FALSE(read.dir.path().empty());
  auto missing = read_region_chunk(read.dir.path(), 9, 9, 0, 0, 0);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // One byte short of the two header sectors: this counts as having no chunks, whatever the bytes
  // say.
  auto small = read(Bytes(8191, 0xFF));
  ASSERT_TRUE(small);
  EXPECT_FALSE(*small);
  // Slot 5 is filled but slot 6 is asked for, whose table entry is zero.
  auto empty_slot = read(region_with(5, 2, zlib_bytes({1})), 6);
  ASSERT_TRUE(empty_slot);
  EXPECT_FALSE(*empty_slot);
}

TEST(RegionChunk, DamagedHeadersAndDataAreRefused) {
  // Offset 2, L = 1, stored: the file ends right after the chunk header.
  Bytes at_bound(8192, 0);
  // Only the sector offset is set; the sector count stays zero, and the chunk must be found all
  // the same.
  at_bound[5 * 4 + 2] = 2;
  for (std::uint8_t b : {0, 0, 0, 1, 3}) at_bound.push_back(b);
  // 8197 bytes hold the header sectors and the 5-byte chunk header exactly; at 8196 the chunk
  // header no longer fits.
  Bytes below_bound = at_bound;
  below_bound.pop_back();

  // 0xff000 is 1044480, or 255 sectors of 4096, the most a one-byte sector count can express. That
  // length passes the check and fails only when the 12288-byte file runs out; one more is refused
  // outright.
  Bytes max_len = region_with(5, 3, {}, 0xff000);
  Bytes over_len = region_with(5, 3, {}, 0xff001);
  Bytes broken_lz4_stream = lz4_stream(Bytes(100, 'a'));
  broken_lz4_stream.resize(broken_lz4_stream.size() - 8 - 3);  // end mark gone, last block cut short

  struct Case {
    const char* what;
    Bytes file;
    std::string error;  // empty: no error
  } cases[] = {
      {"offset exactly in bounds, L = 1", at_bound, ""},
      {"offset one byte short", below_bound, "region parse error: chunk 3,-7 offset out of bounds"},
      {"largest length", max_len, "i/o error: failed to fill whole buffer"},
      {"length one over", over_len, "region parse error: chunk 3,-7 has invalid length 1044481"},
      {"length zero", region_with(5, 3, {}, 0), "region parse error: chunk 3,-7 has invalid length 0"},
      {"type 127", region_with(5, 127, {1}), "region parse error: unknown compression type 127"},
      {"type 130 (external file)", region_with(5, 130, {1}), "region parse error: unknown compression type 130"},
      {"bad zlib", region_with(5, 2, {1, 2, 3}),
       "region parse error: zlib decompression failed: corrupt deflate stream"},
      {"bad gzip", region_with(5, 1, {1, 2, 3}),
       "region parse error: gzip decompression failed: corrupt deflate stream"},
      {"lz4 without magic", region_with(5, 4, {1, 2, 3, 4, 5, 6, 7, 8}), "region parse error: lz4: not a block stream"},
      {"lz4 block past the end", region_with(5, 4, broken_lz4_stream), "region parse error: lz4: truncated block"},
  };
  for (const auto& c : cases) {
    Read read;
    auto got = read(c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.what << ": " << got.error().display();
      ASSERT_TRUE(*got) << c.what;
      EXPECT_TRUE((*got)->empty()) << c.what;
      // An empty payload is a successful read at this level; it becomes an error only when parsed
      // as NBT.
      EXPECT_EQ(parse_chunk(**got).error().display(), "invalid NBT data: unexpected end of NBT data");
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().display(), c.error) << c.what;
    }
  }
}

TEST(RegionChunk, DecompressedSizeIsCapped) {
  Bytes zeros(1 << 20, 0);
  auto bomb = zlib_bytes(zeros);
  // The limit applies to the output, not the input, and is inclusive: the same data passes below
  // with a limit of exactly its size.
  auto r = inflate_zlib(bomb, 1 << 16);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "output exceeds the size limit");
  EXPECT_TRUE(inflate_zlib(bomb, 1 << 20));
}

TEST(RegionChunk, HostileRegionPathsAreErrorsNotHangs) {
  testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, and here none does. A
  // reader that opened the path like a regular file would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "r.0.0.mca").c_str(), 0600), 0);
  auto fifo = read_region_chunk(dir.path(), 0, 0, 0, 0, 0);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind, WorldMapError::Kind::Io);
  // On POSIX systems a directory can be opened for reading and fails only at the read, so a
  // successful open proves nothing.
  std::filesystem::create_directory(dir.path() / "r.1.0.mca");
  EXPECT_FALSE(read_region_chunk(dir.path(), 1, 0, 0, 0, 0));
}

}  // namespace
}  // namespace tovel::worldmap
