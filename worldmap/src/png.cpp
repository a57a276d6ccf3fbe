#include <spng.h>

#include <cstdlib>
#include <memory>

#include "tovel/worldmap/map_cache.hpp"

namespace tovel::worldmap {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RenderedMap& map) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return std::unexpected(std::string("out of memory"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Tiles are made on demand and mostly flat colour: the fastest level costs little in size.
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  // Trying all five filters on every row costs more than the whole render; "up" suits map rows.
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
  spng_ihdr ihdr{};
  ihdr.width = map.width;
  ihdr.height = map.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr)) return std::unexpected(std::string(spng_strerror(e)));
  if (int e = spng_encode_image(ctx.get(), map.rgba.data(), map.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return std::unexpected(std::string(spng_strerror(e)));
  std::size_t size = 0;
  int error = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &size, &error);
  if (!buf) return std::unexpected(std::string(spng_strerror(error)));
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
  std::free(buf);
  return out;
}

}  // namespace tovel::worldmap
