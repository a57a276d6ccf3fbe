#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <tbb/parallel_for.h>

#include "tovel/worldmap/map_cache.hpp"

namespace tovel::worldmap {

namespace {

// The image is cut into bands of rows compressed on their own, on as many
// cores as are free, and the bands' deflate output laid end to end: each band
// but the last ends on a byte boundary without closing the stream, so the
// whole is one valid zlib stream and decodes to the same pixels. The band
// size depends only on the image, so the file is the same on every machine.
constexpr std::size_t kBandBytes = 64u << 10;

struct Band {
  std::vector<std::uint8_t> deflated;
  uLong adler = 1;
  std::size_t raw = 0;  // filtered bytes in the band
  bool ok = false;
};

// Rows [first, last) as filter-free scanlines. Tiles are mostly flat colour
// and transparency, where the fastest level with no filter compresses better
// than level 1 with "up" and costs half as much.
void deflate_band(const RenderedMap& map, std::size_t first, std::size_t last, bool final, Band& out) {
  const std::size_t stride = std::size_t{map.width} * 4;
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&z, deflateEnd);
  out.raw = (last - first) * (stride + 1);
  out.deflated.resize(deflateBound(&z, out.raw) + 16);
  z.next_out = out.deflated.data();
  z.avail_out = static_cast<uInt>(out.deflated.size());
  static const std::uint8_t kNoFilter = 0;
  for (std::size_t row = first; row < last; ++row) {
    const std::uint8_t* line = map.rgba.data() + row * stride;
    out.adler = adler32(out.adler, &kNoFilter, 1);
    out.adler = adler32_z(out.adler, line, stride);
    z.next_in = const_cast<Bytef*>(&kNoFilter);
    z.avail_in = 1;
    if (deflate(&z, Z_NO_FLUSH) != Z_OK) return;
    z.next_in = const_cast<Bytef*>(line);
    z.avail_in = static_cast<uInt>(stride);
    const bool end = row + 1 == last;
    const int flush = !end ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
    const int r = deflate(&z, flush);
    if (r != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return;
  }
  out.deflated.resize(z.total_out);
  out.ok = true;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// One PNG chunk: length, type, data, CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t n) {
  put32(out, static_cast<std::uint32_t>(n));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put32(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + at, n + 4)));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RenderedMap& map) {
  const std::size_t stride = std::size_t{map.width} * 4;
  if (map.width == 0 || map.height == 0 || map.width > 0x7FFFFFFF || map.height > 0x7FFFFFFF)
    return std::unexpected(std::string("invalid image dimensions"));
  if (map.rgba.size() != stride * map.height) return std::unexpected(std::string("image buffer has the wrong size"));

  const std::size_t rows_per_band = std::max<std::size_t>(1, kBandBytes / (stride + 1));
  const std::size_t bands = (map.height + rows_per_band - 1) / rows_per_band;
  std::vector<Band> parts(bands);
  auto one = [&](std::size_t b) {
    const std::size_t first = b * rows_per_band;
    deflate_band(map, first, std::min<std::size_t>(first + rows_per_band, map.height), b + 1 == bands, parts[b]);
  };
  if (bands == 1) {
    one(0);
  } else {
    tbb::parallel_for(std::size_t{0}, bands, one);
  }

  std::size_t deflated = 0;
  uLong adler = 1;
  for (const auto& p : parts) {
    if (!p.ok) return std::unexpected(std::string("out of memory"));
    deflated += p.deflated.size();
    adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.raw));
  }

  // The zlib stream: header (deflate, 32 KiB window, fastest level), the bands, the checksum.
  std::vector<std::uint8_t> idat;
  idat.reserve(deflated + 6);
  idat.push_back(0x78);
  idat.push_back(0x01);
  for (const auto& p : parts) idat.insert(idat.end(), p.deflated.begin(), p.deflated.end());
  put32(idat, static_cast<std::uint32_t>(adler));

  std::vector<std::uint8_t> out;
  out.reserve(idat.size() + 64);
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), kSignature.begin(), kSignature.end());
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, map.width);
  put32(ihdr, map.height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  // A chunk's length is 31 bits: a stream beyond that continues in further IDAT chunks.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  for (std::size_t at = 0; at < idat.size(); at += kMaxChunk)
    put_chunk(out, "IDAT", idat.data() + at, std::min(kMaxChunk, idat.size() - at));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace tovel::worldmap
