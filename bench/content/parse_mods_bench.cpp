// A mods folder of 300 jars from 50 KB to 5 MB (about a third of a gigabyte),
// each carrying one of the repository's real metadata files and incompressible
// filler, so every jar has its own digest.
//
// The local side (list_mod_files): listed with local.json removed before every
// run (every jar hashed and read), with local.json in place (every jar hashed
// only), and cold again on a single thread for comparison.
//
// The whole command (cmd_parse_mods through the content plugin, with the
// loopback repositories of testing/), warm: local.json in place and the
// repositories asked as a listing asks them.
//   Identified    both repositories know every jar; their entries are fresh, so nothing is asked.
//   Unidentified  neither knows any jar: every listing asks both about every file.
//   Offline       the repositories cannot be reached: every listing tries both for every file.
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
#include "tovel/content/mod_identity.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/content/plugin.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/testing/fake_mod_catalogue.hpp"
#include "tovel/testing/plugin_harness.hpp"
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

// The data folder lives under a temporary HOME for the whole run (its layout is fixed on first use).
struct Setting {
  tovel::testing::TempDataRoot root;
  fs::path instance_mods;
  fs::path cache;
  std::size_t bytes = 0;

  Setting() {
    const auto& location = tovel::folder::data_location();
    instance_mods = location.instances / "bench" / "mods";
    cache = tovel::content::mod_cache_dir(location.cache);
    fs::create_directories(instance_mods);
    const fs::path data = fs::path(CONTENT_TEST_DATA) / "mods/metadata";
    for (int i = 0; i < kJars; ++i) {
      // Sizes spread evenly on a log scale from 50 KB to 5 MB.
      const double t = static_cast<double>((i * 7919) % kJars) / (kJars - 1);
      const auto size = static_cast<std::size_t>(50e3 * std::pow(100.0, t));
      const Metadata& m = kMetadata[i % std::size(kMetadata)];
      Entries entries = {{m.entry, tovel::content::testing::read_bytes(data / m.source)},
                         {"assets/filler.bin", tovel::testing::random_bytes(size, i)}};
      const fs::path jar = instance_mods / fmt::format("mod-{:03}.jar", i);
      tovel::content::testing::write_zip(jar, entries);
      bytes += fs::file_size(jar);
    }
  }
};

Setting& setting() {
  static Setting s;
  return s;
}

// CPU seconds of every thread of the process: on a shared machine this moves
// far less than wall time with the load of other programs.
double process_cpu_seconds() {
  struct rusage u {};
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

void run_cold(benchmark::State& state) {
  auto& s = setting();
  std::size_t mods = 0;
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(s.cache / "local.json");
    state.ResumeTiming();
    mods = list_mods(s.instance_mods, s.cache);
  }
  count_per_jar(state, process_cpu_seconds() - cpu);
  state.counters["mods"] = static_cast<double>(mods);
  state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
}

void BM_ParseModsCold(benchmark::State& state) { run_cold(state); }

void BM_ParseModsColdOneThread(benchmark::State& state) {
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  run_cold(state);
}

void BM_ParseModsWarm(benchmark::State& state) {
  auto& s = setting();
  list_mods(s.instance_mods, s.cache);
  const double cpu = process_cpu_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(list_mods(s.instance_mods, s.cache));
  count_per_jar(state, process_cpu_seconds() - cpu);
  state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
}

// ---- the command, with the repositories -------------------------------------

enum class Repositories { KnowEverything, KnowNothing, Unreachable };

// A catalogue entry for every jar of the folder, on both repositories.
void know_every_jar(tovel::testing::FakeModRepositories& repos) {
  std::vector<tovel::testing::ModrinthMod> modrinth;
  std::vector<tovel::testing::CurseforgeMod> curseforge;
  int i = 0;
  for (const auto& jar : fs::directory_iterator(setting().instance_mods)) {
    const std::string id = std::to_string(++i);
    modrinth.push_back({*tovel::content::hash_mod_file(jar.path()),
                        "P" + id,
                        "V" + id,
                        "Mod " + id,
                        "https://cdn.example/" + id + ".png",
                        "1." + id,
                        {"fabric"},
                        {"author" + id}});
    curseforge.push_back({tovel::content::curseforge_fingerprint(*tovel::core::read_file(jar.path(), {1u << 30})),
                          i,
                          1000 + i,
                          "Mod " + id,
                          "https://media.example/" + id + ".png",
                          "mod-" + id + ".jar",
                          {"author" + id}});
  }
  tovel::testing::serve_mod_catalogue(repos, std::move(modrinth), std::move(curseforge));
}

void run_command(benchmark::State& state, Repositories kind) {
  auto& s = setting();
  tovel::testing::FakeModRepositories repos;
  tovel::content::RemoteSources sources{
      {repos.mirror.base_url() + "/modrinth", repos.mirror.base_url() + "/translate", repos.modrinth.base_url()},
      {repos.mirror.base_url() + "/curseforge", repos.mirror.base_url() + "/translate", repos.official.base_url(),
       repos.api_key},
      tovel::content::unix_now};
  if (kind == Repositories::KnowEverything) {
    know_every_jar(repos);
  } else if (kind == Repositories::KnowNothing) {
    tovel::testing::serve_mod_catalogue(repos, {}, {});
  } else {
    // Nothing listens there.
    sources.modrinth = {"http://127.0.0.1:1/modrinth", "http://127.0.0.1:1/translate", "http://127.0.0.1:1"};
    sources.curseforge = {"http://127.0.0.1:1/curseforge", "http://127.0.0.1:1/translate", "http://127.0.0.1:1",
                          repos.api_key};
  }
  // Each case starts from what a first listing leaves: local.json, and the repositories' answers.
  for (const char* file : {"local.json", "modrinth.json", "curseforge.json", "identity.json"})
    fs::remove(s.cache / file);
  auto plugin = tovel::content::make_plugin(sources);
  tovel::testing::RecordingApp app;
  plugin.setup(app);
  auto list = [&] {
    auto answer = tovel::testing::call_command(plugin, app, "cmd_parse_mods", {{"instanceId", "bench"}});
    if (!answer) state.SkipWithError("cmd_parse_mods failed");
    return answer ? answer->size() : 0;
  };
  list();

  std::size_t identified = 0;
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    identified = 0;
    auto answer = tovel::testing::call_command(plugin, app, "cmd_parse_mods", {{"instanceId", "bench"}});
    if (!answer) {
      state.SkipWithError("cmd_parse_mods failed");
      break;
    }
    for (const auto& mod : *answer) identified += mod["source"].is_string();
  }
  count_per_jar(state, process_cpu_seconds() - cpu);
  state.counters["identified"] = static_cast<double>(identified);
  state.counters["requests"] = static_cast<double>(repos.mirror.request_count() + repos.official.request_count() +
                                                   repos.modrinth.request_count());
  state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * state.iterations());
}

void BM_CommandWarmIdentified(benchmark::State& state) { run_command(state, Repositories::KnowEverything); }
void BM_CommandWarmUnidentified(benchmark::State& state) { run_command(state, Repositories::KnowNothing); }
void BM_CommandWarmOffline(benchmark::State& state) { run_command(state, Repositories::Unreachable); }

BENCHMARK(BM_ParseModsCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ParseModsColdOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CommandWarmIdentified)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CommandWarmUnidentified)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CommandWarmOffline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("build", TOVEL_BUILD_TYPE);
  std::fprintf(stderr, "%d jars, %.0f MB\n", kJars, static_cast<double>(setting().bytes) / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
