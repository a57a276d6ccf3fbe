// Resolving a legacy version whose argument field holds n distinct options,
// each with one value: the time per option must not grow with n.
//
//   ./build/release/bench/version/version_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "tovel/version/resolve.hpp"
#include "tovel/version/rules.hpp"

namespace {

tovel::version::Version crafted(std::int64_t options) {
  tovel::version::Version v;
  v.id = "crafted";
  v.mainClass = "net.minecraft.client.Main";
  v.libraries = std::vector<tovel::core::Json>{tovel::core::Json::parse(R"({"name": "com.example:lib:1"})")};
  std::string field;
  for (std::int64_t i = 0; i < options; ++i) fmt::format_to(std::back_inserter(field), "--option{} value{} ", i, i);
  v.minecraftArguments = std::move(field);
  return v;
}

void ResolveDistinctOptions(benchmark::State& state) {
  auto version = crafted(state.range(0));
  tovel::platform::PlatformInfo machine;
  machine.os_family = tovel::platform::OsFamily::Linux;
  machine.arch = tovel::platform::Arch::X64;
  auto dirs = tovel::version::game_directories(std::filesystem::temp_directory_path() / "tovel-version-bench");
  for (auto _ : state) {
    auto resolved = tovel::version::resolve_version(version, dirs, {}, machine, "https://libraries.example/");
    if (!resolved) state.SkipWithError("the crafted version did not resolve");
    benchmark::DoNotOptimize(resolved);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A field of one-letter words, `megabytes` long: memory must stay in proportion
// (run it alone under /usr/bin/time -v to see the peak).
void ResolveOneLetterWords(benchmark::State& state) {
  tovel::version::Version version = crafted(0);
  std::string field;
  field.reserve(static_cast<std::size_t>(state.range(0)) << 20);
  while (field.size() + 2 <= field.capacity()) field += "a ";
  version.minecraftArguments = std::move(field);
  tovel::platform::PlatformInfo machine;
  machine.os_family = tovel::platform::OsFamily::Linux;
  auto dirs = tovel::version::game_directories(std::filesystem::temp_directory_path() / "tovel-version-bench");
  for (auto _ : state) {
    auto resolved = tovel::version::resolve_version(version, dirs, {}, machine, "https://libraries.example/");
    if (!resolved) state.SkipWithError("the crafted version did not resolve");
    benchmark::DoNotOptimize(resolved);
  }
}

// Rules with n distinct OS version patterns at the length cap, as a crafted
// file may hold: each is compiled once, under RE2's memory budget.
void DistinctVersionPatterns(benchmark::State& state) {
  tovel::platform::PlatformInfo machine;
  machine.os_family = tovel::platform::OsFamily::Windows;
  machine.os_version = tovel::platform::OsVersionSemantic{10, 0, 19045};
  std::vector<tovel::core::Json> rules;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    std::string pattern = fmt::format("^(a|b)*{}", i);
    while (pattern.size() < 250) pattern += "(x|y)?";
    rules.push_back(tovel::core::Json::array({{{"action", "allow"}, {"os", {{"version", pattern}}}}}));
  }
  for (auto _ : state) {
    for (const auto& r : rules) benchmark::DoNotOptimize(tovel::version::rules_allow(r, {}, machine));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(DistinctVersionPatterns)->Arg(100'000)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK(ResolveOneLetterWords)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK(ResolveDistinctOptions)->Arg(10'000)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
