// World map benchmark over the real region files of the library's test data.
//
//   worldmap_bench [--seconds S]
//
// Full render: a cold world (empty caches) renders a whole region (512 x 512)
// and encodes the PNG: read, inflate, parse, colour, shade, encode. Reported in
// chunks per second, on one thread and on all cores. NBT parse: every chunk of
// every fixture, already inflated in memory, through the NBT reader alone, through
// the chunk reader, and through the reader a render uses (no tree built, palettes
// turned into colours), beside inflating the same chunks (the floor).

#include <libdeflate.h>

#include <memory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "tovel/worldmap/map_cache.hpp"
#include "tovel/worldmap/region.hpp"

#include "scan_input.hpp"  // the library's own reader for drawing

namespace tovel::bench {
namespace {

namespace fs = std::filesystem;
namespace wm = tovel::worldmap;
using Clock = std::chrono::steady_clock;

struct Fixture {
  const char* dir;
  std::int32_t rx, rz, data_version;
};
constexpr Fixture kFixtures[] = {
    {"region/anvil112", 0, 0, 1343}, {"region/anvil113", 0, 0, 1631}, {"region/anvil114", 0, 0, 1976},
    {"region/anvil115", 0, 0, 2230}, {"region/anvil116", 0, 0, 2578}, {"region/prismarine-1.21.1", 0, 0, 3955},
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs `fn` repeatedly for about `budget` seconds; the best single run's time.
template <class Fn>
double best_time(double budget, Fn fn) {
  double best = 1e30, spent = 0;
  int runs = 0;
  while (spent < budget || runs < 3) {
    auto t = Clock::now();
    fn();
    double s = seconds_since(t);
    best = std::min(best, s);
    spent += s;
    ++runs;
  }
  return best;
}

int count_chunks(const fs::path& dir, const Fixture& f) {
  int n = 0;
  for (int slot = 0; slot < 1024; ++slot) {
    auto b = wm::read_region_chunk(dir, f.rx, f.rz, slot, 0, 0);
    n += b && *b;
  }
  return n;
}

std::size_t render_region(const fs::path& dir, const Fixture& f) {
  // Tables are parsed once per process, as the map cache's worlds share them.
  auto tables = wm::shared_color_tables_for(f.data_version);
  wm::MapWorld world(dir, {}, *tables);
  auto map = wm::render_region_area(world, {f.rx * 512 + 256, f.rz * 512 + 256, 512, 512}, {});
  auto png = wm::encode_png(map);
  return png ? png->size() : 0;
}

// The compressed payload of every chunk, read straight from the region file.
std::vector<std::vector<std::uint8_t>> zlib_payloads(const fs::path& file) {
  std::vector<std::vector<std::uint8_t>> out;
  auto bytes = [&] {
    std::FILE* fp = std::fopen(file.c_str(), "rb");
    std::vector<std::uint8_t> b;
    if (!fp) return b;
    std::fseek(fp, 0, SEEK_END);
    b.resize(static_cast<std::size_t>(std::ftell(fp)));
    std::fseek(fp, 0, SEEK_SET);
    if (std::fread(b.data(), 1, b.size(), fp) != b.size()) b.clear();
    std::fclose(fp);
    return b;
  }();
  if (bytes.size() < 8192) return out;
  for (int slot = 0; slot < 1024; ++slot) {
    std::size_t off =
        ((std::size_t(bytes[slot * 4]) << 16) | (std::size_t(bytes[slot * 4 + 1]) << 8) | bytes[slot * 4 + 2]) * 4096;
    if (off == 0 || off + 5 > bytes.size()) continue;
    std::size_t len = (std::size_t(bytes[off]) << 24) | (std::size_t(bytes[off + 1]) << 16) |
                      (std::size_t(bytes[off + 2]) << 8) | bytes[off + 3];
    if (bytes[off + 4] != 2 || len < 1 || off + 4 + len > bytes.size()) continue;
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(off + 5),
                     bytes.begin() + static_cast<std::ptrdiff_t>(off + 4 + len));
  }
  return out;
}

}  // namespace

int run(int argc, char** argv) {
  double budget = 1.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seconds") budget = std::atof(argv[i + 1]);
  }
  const fs::path data = TOVEL_WORLDMAP_DATA;
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("cores: %u\n\n", cores);

  std::printf("full render of a whole region (read, inflate, parse, colour, shade, PNG), chunks/s\n");
  std::printf("%-28s %7s %14s %14s\n", "region", "chunks", "1 thread", "all cores");
  int total_chunks = 0;
  for (const auto& f : kFixtures) {
    const fs::path dir = data / f.dir;
    int chunks = count_chunks(dir, f);
    total_chunks += chunks;
    double one, all;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = best_time(budget, [&] { render_region(dir, f); });
    }
    all = best_time(budget, [&] { render_region(dir, f); });
    std::printf("%-28s %7d %14.0f %14.0f\n", f.dir, chunks, chunks / one, chunks / all);
  }
  // All regions at once: the way many tiles of several worlds keep the cores busy.
  double together = best_time(budget, [&] {
    tbb::parallel_for(std::size_t{0}, std::size(kFixtures),
                      [&](std::size_t i) { render_region(data / kFixtures[i].dir, kFixtures[i]); });
  });
  std::printf("%-28s %7d %14s %14.0f\n\n", "all regions together", total_chunks, "-", total_chunks / together);

  std::vector<std::vector<std::uint8_t>> compressed, nbt;
  std::vector<std::unique_ptr<wm::MapWorld>> worlds;  // one open world per fixture, as a render has
  std::vector<const wm::MapWorld*> world_of;
  for (const auto& f : kFixtures) {
    worlds.push_back(
        std::make_unique<wm::MapWorld>(data / f.dir, wm::LevelInfo{}, *wm::shared_color_tables_for(f.data_version)));
    for (auto& p : zlib_payloads(data / f.dir / ("r." + std::to_string(f.rx) + "." + std::to_string(f.rz) + ".mca"))) {
      auto inflated = wm::inflate_zlib(p);
      if (!inflated) continue;
      nbt.push_back(std::move(*inflated));
      compressed.push_back(std::move(p));
      world_of.push_back(worlds.back().get());
    }
  }
  std::size_t nbt_bytes = 0;
  for (const auto& b : nbt) nbt_bytes += b.size();
  std::vector<std::uint8_t> out(8 << 20);
  auto* d = libdeflate_alloc_decompressor();
  double inflate = best_time(budget, [&] {
    for (const auto& p : compressed) {
      std::size_t got = 0;
      libdeflate_zlib_decompress(d, p.data(), p.size(), out.data(), out.size(), &got);
    }
  });
  libdeflate_free_decompressor(d);
  std::size_t sink = 0;
  double parse = best_time(budget, [&] {
    for (const auto& b : nbt) sink += wm::read_nbt(b)->size();
  });
  double chunk = best_time(budget, [&] {
    for (const auto& b : nbt) sink += wm::parse_chunk(b)->sections.size();
  });
  wm::scan_detail::ScanChunk input;
  double drawing = best_time(budget, [&] {
    for (std::size_t i = 0; i < nbt.size(); ++i) sink += wm::scan_detail::read_scan_input(*world_of[i], nbt[i], input);
  });
  const double mb = static_cast<double>(nbt_bytes) / 1e6;
  const double n = static_cast<double>(nbt.size());
  std::printf("chunk NBT of all fixtures: %zu chunks, %.1f MB inflated, one thread\n", nbt.size(), mb);
  std::printf("%-24s %10s %12s %12s\n", "step", "MB/s", "chunks/s", "us/chunk");
  auto row = [&](const char* name, double s) {
    std::printf("%-24s %10.0f %12.0f %12.1f\n", name, mb / s, n / s, s / n * 1e6);
  };
  row("inflate alone (floor)", inflate);
  row("NBT parse", parse);
  row("chunk parse (NBT + form)", chunk);
  row("chunk read for drawing", drawing);
  return sink == 0 ? 1 : 0;
}

}  // namespace tovel::bench

int main(int argc, char** argv) { return tovel::bench::run(argc, argv); }
