// A mods folder of 300 jars from 50 KB to 5 MB (about a third of a gigabyte),
// each carrying one of the repository's real metadata files and incompressible
// filler, so every jar has its own digest. Listed with local.json removed
// before every run (every jar hashed and read), with local.json in place
// (every jar hashed only), and cold again on a single thread for comparison.
// The repositories are not asked: this is the local side of the mod list.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "jar_builder.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using tovel::content::testing::Entries;

constexpr int kJars = 300;

struct Metadata {
  const char* source;
  const char* entry;
};
constexpr Metadata kMetadata[] = {
    {"mc-publish/fabric.mod.json", "fabric.mod.json"},
    {"mc-publish/quilt.mod.json", "quilt.mod.json"},
    {"mc-publish/mods.toml", "META-INF/mods.toml"},
    {"mc-publish/neoforge.mods.toml", "META-INF/neoforge.mods.toml"},
    {"extracted/Clumps-neoforge-1.21.1-19.0.0.1/META-INF/neoforge.mods.toml", "META-INF/neoforge.mods.toml"},
    {"extracted/fabric-api-0.83.1+1.20.1/fabric.mod.json", "fabric.mod.json"},
};

std::string filler(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  return out;
}

struct ModsFolder {
  tovel::testing::TempDir dir;
  fs::path mods = dir.path() / "mods";
  fs::path cache = dir.path() / "cache";
  std::size_t bytes = 0;

  ModsFolder() {
    fs::create_directories(mods);
    const fs::path data = fs::path(CONTENT_TEST_DATA) / "mods/metadata";
    for (int i = 0; i < kJars; ++i) {
      // Sizes spread evenly on a log scale from 50 KB to 5 MB.
      const double t = static_cast<double>((i * 7919) % kJars) / (kJars - 1);
      const auto size = static_cast<std::size_t>(50e3 * std::pow(100.0, t));
      const Metadata& m = kMetadata[i % std::size(kMetadata)];
      Entries entries = {{m.entry, tovel::content::testing::read_bytes(data / m.source)},
                         {"assets/filler.bin", filler(size, i)}};
      const fs::path jar = mods / fmt::format("mod-{:03}.jar", i);
      tovel::content::testing::write_zip(jar, entries);
      bytes += fs::file_size(jar);
    }
  }
};

// The number of mods the listing found.
std::size_t list_mods(const fs::path& mods, const fs::path& cache) {
  std::size_t n = 0;
  for (const auto& record : tovel::content::list_mod_files(mods, cache)) n += record.mods.size();
  return n;
}

ModsFolder& folder() {
  static ModsFolder f;
  return f;
}

void run_cold(benchmark::State& state) {
  auto& f = folder();
  std::size_t mods = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.cache / "mods/local.json");
    state.ResumeTiming();
    mods = list_mods(f.mods, f.cache / "mods");
  }
  state.counters["mods"] = static_cast<double>(mods);
  // Seconds per jar of wall time.
  state.counters["per_jar"] =
      benchmark::Counter(kJars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(f.bytes) * state.iterations());
}

void BM_ParseModsCold(benchmark::State& state) { run_cold(state); }

void BM_ParseModsColdOneThread(benchmark::State& state) {
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  run_cold(state);
}

void BM_ParseModsWarm(benchmark::State& state) {
  auto& f = folder();
  list_mods(f.mods, f.cache / "mods");
  for (auto _ : state) benchmark::DoNotOptimize(list_mods(f.mods, f.cache / "mods"));
  // Seconds per jar of wall time.
  state.counters["per_jar"] =
      benchmark::Counter(kJars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(f.bytes) * state.iterations());
}

BENCHMARK(BM_ParseModsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsColdOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::fprintf(stderr, "%d jars, %.0f MB\n", kJars, static_cast<double>(folder().bytes) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
