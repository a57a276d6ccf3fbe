// core::resolve_below as a download destination meets it. A destination of
// 16, 64 or 128 KB made of folders still to be made ("a/a/.../x.jar"), as a
// request to the bridge may carry; then paths just under the system's limit:
// through a tree of 1000 folders that exist, and through 1900 folders still to
// be made.
//
// Google Benchmark's "Library was built as DEBUG" is about Debian's build of
// that library; the code measured here is built as the "build" line of the
// context says.

#include <benchmark/benchmark.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "tovel/core/path_scope.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using tovel::core::MissingTail;
using tovel::core::resolve_below;

// `count` times `piece`, then `last`, below `base`.
fs::path repeated(const fs::path& base, std::string_view piece, std::size_t count, std::string_view last) {
  std::string text = base.string();
  for (std::size_t i = 0; i < count; ++i) (text += '/') += piece;
  (text += '/') += last;
  return text;
}

void BM_Destination(benchmark::State& state) {
  tovel::testing::TempDir dir;
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 10;
  const fs::path destination = repeated(dir.path(), "a", bytes / 2, "x.jar");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_below(destination, dir.path(), MissingTail::Allowed));
  state.SetLabel(resolve_below(destination, dir.path(), MissingTail::Allowed) ? "resolved" : "refused");
}

void BM_LongestExistingTree(benchmark::State& state) {
  tovel::testing::TempDir dir;
  const fs::path file = repeated(dir.path(), "d", 1000, "file");
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
  for (auto _ : state) benchmark::DoNotOptimize(resolve_below(file, dir.path(), MissingTail::Refused));
  state.SetLabel(resolve_below(file, dir.path(), MissingTail::Refused) ? "resolved" : "refused");
}

void BM_LongestMissingTail(benchmark::State& state) {
  tovel::testing::TempDir dir;
  const fs::path file = repeated(dir.path(), "n", (PATH_MAX - dir.path().native().size()) / 2 - 8, "x.jar");
  for (auto _ : state) benchmark::DoNotOptimize(resolve_below(file, dir.path(), MissingTail::Allowed));
  state.SetLabel(resolve_below(file, dir.path(), MissingTail::Allowed) ? "resolved" : "refused");
}

BENCHMARK(BM_Destination)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestExistingTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestMissingTail)->Unit(benchmark::kMicrosecond);

}  // namespace
