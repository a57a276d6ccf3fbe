/*
 * Fetches a chunk's bytes from a region file and undoes their compression. RegionFile::open reads
 * the table at the head of the file once and keeps the descriptor; has_chunk answers from that
 * table alone, and read_chunk follows its entry to the chunk's sectors, then picks a decompressor
 * by the type byte. The deflate paths inflate into a buffer kept per thread, while the LZ4 paths
 * append block after block to one output under a size limit. A file or chunk that does not exist
 * gives an empty result, and data that cannot be decoded gives an error value.
 */
#include "tovel/worldmap/region.hpp"
#include "tovel/core/error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <libdeflate.h>
#include <lz4.h>

namespace tovel::worldmap {

namespace {

struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() { libdeflate_free_decompressor(d); }
};

// A libdeflate decompressor serves one call at a time, so each thread gets its own, made on first
// use and freed when the thread ends. Callers borrow the pointer: they must not free it or hand it
// to another thread.
libdeflate_decompressor* decompressor() {
  thread_local Decompressor one;
  return one.d;
}

// Lack of space is worded as the size limit because inflate_growing reports that result only once
// its buffer has reached the limit; before that it retries.
std::string_view deflate_message(libdeflate_result r) {
  switch (r) {
    case LIBDEFLATE_BAD_DATA:
      return "corrupt deflate stream";
    case LIBDEFLATE_SHORT_OUTPUT:
      return "stream ended early";
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return "output exceeds the size limit";
    default:
      return "unknown error";
  }
}

// Output lands in a buffer kept per thread and sized by the largest chunk seen
// so far, so that a chunk inflates once instead of once per doubling of a guess.
// Only the bytes produced are copied out.
struct Scratch {
  // `size` is the capacity of `data`, not the number of bytes in use, and the two change together.
  // The array starts uninitialised.
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  // Growing drops the old contents, which is enough here because a retry inflates from the start.
  // `size` is set last, so an allocation that throws leaves the old pair intact.
  void reserve(std::size_t n) {
    if (n <= size) return;
    data.reset(new std::uint8_t[n]);
    size = n;
  }
  // A hostile chunk may have grown it to the cap: such a size is not kept for the next one.
  void trim() {
    if (size > kKeptScratch) {
      data.reset();
      size = 0;
    }
  }
  // 4 MiB. A buffer of exactly this size is still kept; only a larger one is released.
  static constexpr std::size_t kKeptScratch = 4u << 20;
};

Scratch& inflate_scratch() {
  thread_local Scratch s;
  return s;
}

// Calls `fn` with larger and larger buffers until the output fits or `limit` is reached. A
// one-shot decoder cannot resume, so each attempt begins again at the first input byte. With 100
// KiB of input and a fresh buffer the attempts use 400 KiB, 800 KiB, 1600 KiB and so on.
template <class Fn>
std::expected<Bytes, std::string> inflate_growing(std::span<const std::uint8_t> in, std::size_t limit, Fn fn) {
  Scratch& scratch = inflate_scratch();
  // Chunks inflate to a few times their size; start at four (or what the buffer already holds) and double.
  std::size_t cap = std::min(limit, std::max({in.size() * 4, std::size_t{256} << 10, scratch.size}));
  while (true) {
    scratch.reserve(cap);
    std::size_t got = 0;
    libdeflate_result r = fn(in.data(), in.size(), scratch.data.get(), cap, &got);
    if (r == LIBDEFLATE_SUCCESS) {
      // The copy has to come before trim, which may free the buffer it is taken from.
      Bytes out(scratch.data.get(), scratch.data.get() + got);
      scratch.trim();
      return out;
    }
    // Only a lack of space is worth another attempt; bad data would fail the same way in a larger
    // buffer.
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || cap >= limit) {
      scratch.trim();
      return std::unexpected(std::string(deflate_message(r)));
    }
    // Clipping to `limit` makes the last attempt use exactly that size, so output of precisely
    // `limit` bytes is still accepted.
    cap = std::min(limit, cap * 2);
  }
}

// Reads errno, so it must run right after the failed call, before another call can overwrite it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// A short read is an error: the header promised more than the file holds.
std::expected<void, WorldMapError> read_at(int fd, std::uint8_t* buf, std::size_t n, off_t at) {
  while (n > 0) {
    // pread takes its offset as an argument and leaves the descriptor's own position alone, so
    // threads sharing one RegionFile can read at the same time.
    ssize_t got = ::pread(fd, buf, n, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(WorldMapError::io(last_error()));
    }
    // Zero means the end of the file; without this return the loop would never finish.
    if (got == 0) return std::unexpected(WorldMapError::io("failed to fill whole buffer"));
    buf += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return {};
}

// Region headers and the second LZ4 framing are big-endian, the "LZ4Block" framing little-endian.
// Bytes 00 00 10 01 give 4097 here and 17825792 in le32.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// Appends one block to `out`: `c` compressed bytes at `src`, declared to expand to `u`. On failure
// `out` may be left enlarged, and both callers then discard it.
std::expected<void, WorldMapError> lz4_block(const std::uint8_t* src, std::size_t c, std::size_t u, Bytes& out,
                                             std::size_t limit) {
  // Every append is checked this way, so `out` never exceeds `limit` and the subtraction cannot
  // wrap.
  if (u > limit - out.size())
    return std::unexpected(WorldMapError::region("lz4 decompression failed: output exceeds the size limit"));
  std::size_t at = out.size();
  out.resize(at + u);
  int got = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(out.data() + at),
                                static_cast<int>(c), static_cast<int>(u));
  if (got < 0) {
    return std::unexpected(WorldMapError::region("lz4 decompression failed: malformed block"));
  }
  // `u` was only the room offered; the output is cut to what the block really produced, so that
  // the next block follows on directly.
  out.resize(at + static_cast<std::size_t>(got));
  return {};
}

// The framing of the game's own writer: "LZ4Block", a method byte, then
// little-endian compressed and original sizes and a checksum, block after block.
std::expected<Bytes, WorldMapError> lz4_java_blocks(std::span<const std::uint8_t> in, std::size_t limit) {
  // 8 bytes of name, 1 of method, then three 4-byte fields: 8 + 1 + 4 + 4 + 4 = 21.
  constexpr std::size_t kHeader = 21;
  Bytes out;
  std::size_t at = 0;
  while (at < in.size()) {
    if (in.size() - at < kHeader || std::memcmp(in.data() + at, "LZ4Block", 8) != 0)
      return std::unexpected(WorldMapError::region("lz4: truncated block"));
    const std::uint8_t* h = in.data() + at;
    // Only the high four bits choose the method: 0x25 and 0x20 both select LZ4.
    std::uint8_t method = h[8] & 0xF0;
    std::uint32_t c = le32(h + 9), u = le32(h + 13);
    at += kHeader;
    // `at` is already past the header and no larger than the input, so this compares against the
    // bytes really left.
    if (c > in.size() - at) return std::unexpected(WorldMapError::region("lz4: truncated block"));
    if (method == 0x10) {  // stored
      if (c != u) return std::unexpected(WorldMapError::region("lz4 decompression failed: malformed block"));
      if (u > limit - out.size())
        return std::unexpected(WorldMapError::region("lz4 decompression failed: output exceeds the size limit"));
      out.insert(out.end(), in.data() + at, in.data() + at + c);
    } else if (method == 0x20) {
      if (u > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) * 2u || c > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE))
        return std::unexpected(WorldMapError::region("lz4 decompression failed: malformed block"));
      if (auto e = lz4_block(in.data() + at, c, u, out, limit); !e) return std::unexpected(e.error());
    } else {
      return std::unexpected(WorldMapError::region(fmt::format("lz4 decompression failed: unknown method {}", h[8])));
    }
    at += c;
    if (u == 0 && c == 0) break;  // the writer's closing block
  }
  return out;
}

}  // namespace

// Expects a zlib wrapper and differs from inflate_gzip only in the libdeflate call. `limit` bounds
// the output, not the input.
std::expected<Bytes, std::string> inflate_zlib(std::span<const std::uint8_t> in, std::size_t limit) {
  auto* d = decompressor();
  return inflate_growing(in, limit, [d](const void* i, std::size_t n, void* o, std::size_t cap, std::size_t* got) {
    return libdeflate_zlib_decompress(d, i, n, o, cap, got);
  });
}

// libdeflate decodes one gzip member; a second one appended to it is not read.
std::expected<Bytes, std::string> inflate_gzip(std::span<const std::uint8_t> in, std::size_t limit) {
  auto* d = decompressor();
  return inflate_growing(in, limit, [d](const void* i, std::size_t n, void* o, std::size_t cap, std::size_t* got) {
    return libdeflate_gzip_decompress(d, i, n, o, cap, got);
  });
}

// Tells two framings apart by their first bytes. The second has a 7-byte header followed by
// blocks, each led by big-endian compressed and original sizes.
std::expected<Bytes, WorldMapError> decompress_lz4(std::span<const std::uint8_t> in, std::size_t limit) {
  if (in.size() >= 8 && std::memcmp(in.data(), "LZ4Block", 8) == 0) return lz4_java_blocks(in, limit);
  static constexpr std::uint8_t kMagic[4] = {0x18, 0x4D, 0x22, 0x04};
  if (in.size() < 7 || std::memcmp(in.data(), kMagic, 4) != 0)
    return std::unexpected(WorldMapError::region("lz4: not a block stream"));
  Bytes out;
  // The check above guarantees at least 7 bytes, and each later step is checked too, so `in.size()
  // - at` never wraps. Fewer than 8 bytes left over end the loop without an error.
  std::size_t at = 7;
  while (in.size() - at >= 8) {
    std::uint32_t c = be32(in.data() + at), u = be32(in.data() + at + 4);
    at += 8;
    if (c == 0) break;
    if (c > in.size() - at) return std::unexpected(WorldMapError::region("lz4: truncated block"));
    // Past this check both sizes fit an int, which lz4_block casts them to.
    if (c > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) || u > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE))
      return std::unexpected(WorldMapError::region("lz4 decompression failed: malformed block"));
    if (auto e = lz4_block(in.data() + at, c, u, out, limit); !e) return std::unexpected(e.error());
    at += c;
  }
  return out;
}

// A region that does not exist is not an error: the result has an empty table, so has_chunk is
// false for every slot.
std::expected<RegionFile, WorldMapError> RegionFile::open(const std::filesystem::path& region_dir, std::int32_t rx,
                                                          std::int32_t rz) {
  RegionFile out;
  auto path = region_dir / fmt::format("r.{}.{}.mca", rx, rz);
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the file type could be
  // checked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return std::unexpected(WorldMapError::io(last_error()));
  }
  // Copies of the RegionFile share the descriptor and the last one closes it. Having an owner from
  // here on also closes it on the error returns below.
  out.fd_ = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(WorldMapError::io(last_error()));
  // Only a plain file is a region: a FIFO or device in its place would block or never end.
  if (!S_ISREG(st.st_mode)) return std::unexpected(WorldMapError::io("region file is not a regular file"));
  out.size_ = static_cast<std::uint64_t>(st.st_size);
  // Too short for the two 4096-byte header blocks: treated like a missing file. Only the first
  // block, 1024 entries of 4 bytes, is read.
  if (out.size_ < 8192) return out;
  out.locations_.resize(4096);
  if (auto e = read_at(fd, out.locations_.data(), 4096, 0); !e) return std::unexpected(e.error());
  return out;
}

// Opens the file anew for a single chunk. To read several from one region, keep a RegionFile and
// call read_chunk on it.
std::expected<std::optional<Bytes>, WorldMapError> read_region_chunk(const std::filesystem::path& region_dir,
                                                                     std::int32_t rx, std::int32_t rz, int slot,
                                                                     std::int32_t cx, std::int32_t cz) {
  auto file = RegionFile::open(region_dir, rx, rz);
  TOVEL_TRY(file);
  return file->read_chunk(slot, cx, cz);
}

// An entry is a 3-byte sector offset and a sector count; offset zero marks an empty slot. True
// does not promise that the chunk can be read.
bool RegionFile::has_chunk(int slot) const {
  if (locations_.empty() || slot < 0 || slot >= 1024) return false;
  const std::uint8_t* loc = &locations_[static_cast<std::size_t>(slot) * 4];
  return (loc[0] | loc[1] | loc[2]) != 0;
}

// Gives an empty optional for an empty slot and an error for a chunk that cannot be read or
// decoded. `cx` and `cz` only name the chunk in messages; `slot` alone decides what is read.
std::expected<std::optional<Bytes>, WorldMapError> RegionFile::read_chunk(int slot, std::int32_t cx,
                                                                          std::int32_t cz) const {
  if (!has_chunk(slot)) return std::optional<Bytes>{};
  // has_chunk was true, so the table was filled, which open does only after setting `fd_`.
  const int fd = *fd_;
  const std::uint64_t size = size_;
  const std::uint8_t* loc = &locations_[static_cast<std::size_t>(slot) * 4];
  // The offset counts 4096-byte sectors: bytes 00 00 02 put the chunk at byte 8192. The bounds
  // check then asks for its 5 header bytes, 4 of length and 1 of type.
  std::uint64_t offset = (std::uint64_t(loc[0]) << 16) | (std::uint64_t(loc[1]) << 8) | loc[2];
  if (size < offset * 4096 + 5)
    return std::unexpected(WorldMapError::region(fmt::format("chunk {},{} offset out of bounds", cx, cz)));

  // The chunk's sectors in one read: its header and, nearly always, all of its payload.
  const std::uint64_t start = offset * 4096;
  const std::uint64_t sectors = std::max<std::uint64_t>(loc[3], 1);
  // The last chunk of a file need not fill its sectors: with 2 sectors recorded but 5000 bytes
  // left, 5000 are read.
  const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(sectors * 4096, size - start));
  Bytes raw(first);
  if (auto e = read_at(fd, raw.data(), first, static_cast<off_t>(start)); !e) return std::unexpected(e.error());
  std::uint32_t length = be32(raw.data());
  std::uint8_t type = raw[4];
  if (type < 1 || type > 4)
    return std::unexpected(WorldMapError::region(fmt::format("unknown compression type {}", type)));
  // The length includes the type byte, so zero is impossible, and it must be refused before
  // `length - 1` is used as a size. The upper bound also keeps `raw` small.
  if (length == 0 || length - 1 >= 0xff000)
    return std::unexpected(WorldMapError::region(fmt::format("chunk {},{} has invalid length {}", cx, cz, length)));
  const std::size_t total = std::size_t{length} + 4;
  if (total > first) {  // longer than its sector count says: the rest follows
    raw.resize(total);
    if (auto e = read_at(fd, raw.data() + first, total - first, static_cast<off_t>(start + first)); !e)
      return std::unexpected(e.error());
  }
  // Ends at the recorded length, leaving out sector padding. A length of 3001 gives a total of
  // 3005 and a payload of 3000 bytes.
  const std::span<const std::uint8_t> payload(raw.data() + 5, total - 5);
  switch (type) {
    case 1: {
      auto out = inflate_gzip(payload);
      if (!out) return std::unexpected(WorldMapError::region("gzip decompression failed: " + out.error()));
      return std::optional<Bytes>(std::move(*out));
    }
    case 2: {
      auto out = inflate_zlib(payload);
      if (!out) return std::unexpected(WorldMapError::region("zlib decompression failed: " + out.error()));
      return std::optional<Bytes>(std::move(*out));
    }
    case 3:
      return std::optional<Bytes>(Bytes(payload.begin(), payload.end()));
    // Only type 4 gets here, since others were refused above. Its errors are already WorldMapError
    // and need no prefix.
    default: {
      auto out = decompress_lz4(payload);
      TOVEL_TRY(out);
      return std::optional<Bytes>(std::move(*out));
    }
  }
}

}  // namespace tovel::worldmap
