// Jars and packs of a few kilobytes holding 8 MiB images of zeros: a Forge jar
// whose 64 mods all name one such logo, a Fabric jar whose 64 nested jars each
// carry one as their icon, and a folder of 16 resource packs each with one as
// its pack.png. Measured: one listing of the jars with local.json removed
// before each run, and one listing of the packs; the counters give the answer's
// size, local.json's size and the process's peak resident memory so far.
//
// Google Benchmark's "Library was built as DEBUG" is about Debian's build of
// that library; the code measured here is built as the "build" line of the
// context says.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "jar_builder.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/content/packs.hpp"
#include "tovel/core/json.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using tovel::content::testing::Entries;
using tovel::content::testing::write_zip;
using tovel::content::testing::zip_bytes;

constexpr std::size_t kImage = std::size_t{8} << 20;
constexpr int kCount = 64;
constexpr int kPacks = 16;

struct Folders {
  tovel::testing::TempDir dir;
  fs::path mods = dir.path() / "mods";
  fs::path cache = dir.path() / "cache";
  fs::path packs = dir.path() / "resourcepacks";

  Folders() {
    fs::create_directories(mods);
    fs::create_directories(packs);
    const std::string zeros(kImage, '\0');
    write_zip(mods / "logos.jar",
              {{"META-INF/mods.toml", tovel::content::testing::mods_toml(kCount, "logo.png")}, {"logo.png", zeros}});
    const std::string inner =
        zip_bytes(dir.path() / "inner.jar",
                  {{"fabric.mod.json", R"({"schemaVersion":1,"id":"inner","version":"1","icon":"icon.png"})"},
                   {"icon.png", zeros}});
    Entries nested;
    std::string list;
    for (int i = 0; i < kCount; ++i) {
      nested.emplace_back("jars/" + std::to_string(i) + ".jar", inner);
      list += (i ? "," : "") + (R"({"file":"jars/)" + std::to_string(i) + R"(.jar"})");
    }
    nested.emplace_back("fabric.mod.json", R"({"schemaVersion":1,"id":"outer","version":"1","jars":[)" + list + "]}");
    write_zip(mods / "nested.jar", nested);
    for (int i = 0; i < kPacks; ++i)
      write_zip(packs / ("pack" + std::to_string(i) + ".zip"),
                {{"pack.mcmeta", R"({"pack":{"pack_format":15,"description":"d"}})"}, {"pack.png", zeros}});
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

double peak_mib() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_ModIconBombs(benchmark::State& state) {
  Folders& f = folders();
  std::size_t answer = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(f.cache / "local.json");
    state.ResumeTiming();
    tovel::core::OJson mods = tovel::core::OJson::array();
    for (auto& file : tovel::content::list_mod_files(f.mods, f.cache))
      for (auto& mod : file.mods) mods.push_back(std::move(mod));
    answer = tovel::core::dump_compact(mods).size();
  }
  state.counters["answer_bytes"] = static_cast<double>(answer);
  state.counters["cache_bytes"] = static_cast<double>(fs::file_size(f.cache / "local.json"));
  state.counters["peak_MiB"] = peak_mib();
}

void BM_PackIconBombs(benchmark::State& state) {
  Folders& f = folders();
  std::size_t answer = 0;
  for (auto _ : state) {
    auto packs = tovel::content::list_resource_packs(f.packs);
    answer = tovel::core::dump_compact(tovel::core::OJson(*packs)).size();
  }
  state.counters["answer_bytes"] = static_cast<double>(answer);
  state.counters["peak_MiB"] = peak_mib();
}

BENCHMARK(BM_ModIconBombs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackIconBombs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
