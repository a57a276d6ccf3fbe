// An instance.toml or config.toml of a copied folder may hold thousands of
// unsigned integers above 9223372036854775807 (231 KB for 8,000 of them).
// They are read in one pass: the text costs about what the same text with
// small integers costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "tovel/config/toml_reader.hpp"

namespace {

std::string document(std::int64_t count, bool wide) {
  std::string text;
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint64_t value = wide ? UINT64_MAX - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    text += fmt::format("value_{} = {}\n", i, value);
  }
  return text;
}

void parse(benchmark::State& state, bool wide) {
  const auto text = document(state.range(0), wide);
  for (auto _ : state) {
    auto table = tovel::config::parse_toml(text);
    if (!table) state.SkipWithError(table.error().text().c_str());
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WideIntegers(benchmark::State& state) { parse(state, true); }
void BM_SmallIntegers(benchmark::State& state) { parse(state, false); }

BENCHMARK(BM_WideIntegers)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallIntegers)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
