// An instance with a season of play: one latest.log and a set of rotated gzip
// logs, each a few megabytes of game output. The parallel sum is measured
// beside one thread reading the same files in turn.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "tovel/core/atomic_file.hpp"
#include "tovel/instance/playtime.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRotatedLogs = 48;
constexpr int kLinesPerLog = 40000;

// Line i carries second 28800 + (seed * 7 + i) % 50000, so the clock starts at 08:00:00 and moves
// one second per line. With seeds 0 to 48 the sum peaks at 48 * 7 + 39999 = 40335, which gives
// 19:12:15: no log wraps or crosses midnight.
std::string session_text(int seed) {
  std::string text;
  for (int i = 0; i < kLinesPerLog; ++i) {
    int t = 8 * 3600 + (seed * 7 + i) % 50000;
    text += fmt::format("[{:02}:{:02}:{:02}] [Render thread/INFO]: Loaded chunk {} at {} {}\n", t / 3600, t / 60 % 60,
                        t % 60, i, seed, i * 16);
  }
  return text;
}

std::string gzip(const std::string& text) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own.
  // deflateBound must come after this call, as it sizes the output for these settings, and that
  // bound lets one Z_FINISH call take the whole text.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from the worst-case bound to the bytes written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Instance {
  tovel::testing::TempDir dir;
  std::vector<fs::path> files;
  std::size_t bytes = 0;

  Instance() {
    auto logs = dir.path() / "logs";
    fs::create_directories(logs);
    for (int i = 0; i <= kRotatedLogs; ++i) {
      auto text = session_text(i);
      // Counts text before compression, so the throughput figures are for log text parsed, not
      // bytes read from disk.
      bytes += text.size();
      auto path = i == 0 ? logs / "latest.log" : logs / fmt::format("2024-05-{:02}-1.log.gz", i);
      (void)tovel::core::write_file_atomic(path, i == 0 ? text : gzip(text));
      files.push_back(path);
    }
  }
};

Instance& instance() {
  // Built on the first call, before either timed loop begins, then shared by both benchmarks.
  static auto made = std::make_unique<Instance>();
  return *made;
}

void BM_PlaytimeParallel(benchmark::State& state) {
  auto& inst = instance();
  for (auto _ : state) benchmark::DoNotOptimize(tovel::instance::calculate_playtime(inst.dir.path()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inst.bytes));
}

void BM_PlaytimeOneThread(benchmark::State& state) {
  auto& inst = instance();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& f : inst.files) sum += tovel::instance::log_file_playtime(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inst.bytes));
}

BENCHMARK(BM_PlaytimeParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlaytimeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
