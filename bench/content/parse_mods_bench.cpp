// A mods folder of 300 jars from 50 KB to 5 MB (about a third of a gigabyte),
// each carrying one of the repository's real metadata files and incompressible
// filler, so every jar has its own digest. Listed with local.json removed
// before every run (every jar hashed and read), with local.json in place
// (every jar hashed only), and cold again on a single thread for comparison.
// The repositories are not asked: this is the local side of the mod list.
//
// Google Benchmark's "Library was built as DEBUG" is about Debian's build of
// that library; the code measured here is built as the "build" line of the
// context says.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "jar_builder.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/testing/random_bytes.hpp"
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
                         {"assets/filler.bin", tovel::testing::random_bytes(size, i)}};
      const fs::path jar = mods / fmt::format("mod-{:03}.jar", i);
      tovel::content::testing::write_zip(jar, entries);
      bytes += fs::file_size(jar);
    }
  }
};

// CPU seconds of every thread of the process: on a shared machine this moves
// far less than wall time with the load of other programs.
double process_cpu_seconds() {
  struct rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Seconds per jar of wall time, and of CPU time over all threads.
void count_per_jar(benchmark::State& state, double cpu_seconds) {
  state.counters["per_jar"] =
      benchmark::Counter(kJars, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["cpu_per_jar"] = cpu_seconds / static_cast<double>(state.iterations() * kJars);
}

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
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.cache / "mods/local.json");
    state.ResumeTiming();
    mods = list_mods(f.mods, f.cache / "mods");
  }
  count_per_jar(state, process_cpu_seconds() - cpu);
  state.counters["mods"] = static_cast<double>(mods);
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
  const double cpu = process_cpu_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(list_mods(f.mods, f.cache / "mods"));
  count_per_jar(state, process_cpu_seconds() - cpu);
  state.SetBytesProcessed(static_cast<std::int64_t>(f.bytes) * state.iterations());
}

BENCHMARK(BM_ParseModsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsColdOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("build", TOVEL_BUILD_TYPE);
  std::fprintf(stderr, "%d jars, %.0f MB\n", kJars, static_cast<double>(folder().bytes) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
