// Digest throughput of one core. In memory: the eight-lane SHA-512 compression
// function over eight 1 MiB messages, beside OpenSSL over one. Over files:
// file_digests (SHA-512, and SHA-1 in sixteen lanes) on 64 files of 1 MiB (in
// the page cache after the first run) in a one-thread arena, in lanes and one
// by one, reads included.
//
// Google Benchmark's "Library was built as DEBUG" is about Debian's build of
// that library; the code measured here is built as the "build" line of the
// context says.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sha512_lanes.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/testing/random_bytes.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovel::hash;

constexpr std::size_t kMessage = 1024 * 1024;

void BM_InMemoryLanes(benchmark::State& state) {
  if (!detail::avx512_lanes_supported()) {
    state.SkipWithError("no AVX-512 on this processor");
    return;
  }
  std::vector<std::string> messages;
  const unsigned char* data[detail::kSha512Lanes];
  for (std::size_t i = 0; i < detail::kSha512Lanes; ++i) {
    messages.push_back(tovel::testing::random_bytes(kMessage, i));
    data[i] = reinterpret_cast<const unsigned char*>(messages[i].data());
  }
  detail::Sha512Lanes lanes{};
  for (std::size_t i = 0; i < detail::kSha512Lanes; ++i) lanes.reset(i);
  for (auto _ : state) {
    detail::sha512_lanes_compress(lanes, data, kMessage / detail::kSha512Block);
    benchmark::DoNotOptimize(lanes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage * detail::kSha512Lanes));
}

void BM_InMemoryOpenSsl(benchmark::State& state) {
  const std::string message = tovel::testing::random_bytes(kMessage, 0);
  for (auto _ : state) {
    Hasher h(Checksum::Algorithm::Sha512);
    h.update(message);
    benchmark::DoNotOptimize(h.finish_hex());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage));
}

struct Files {
  tovel::testing::TempDir dir;
  std::vector<fs::path> paths;
  Files() {
    for (int i = 0; i < 64; ++i) {
      paths.push_back(dir.path() / std::to_string(i));
      std::ofstream(paths.back(), std::ios::binary) << tovel::testing::random_bytes(kMessage, i);
    }
  }
};

void run_files(benchmark::State& state, FileHashing how, Checksum::Algorithm algorithm = Checksum::Algorithm::Sha512) {
  static Files files;
  tbb::task_arena one(1);
  for (auto _ : state) one.execute([&] { benchmark::DoNotOptimize(file_digests(algorithm, files.paths, how)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMessage * files.paths.size()));
}

void BM_FilesLanes(benchmark::State& state) { run_files(state, FileHashing::Lanes); }
void BM_FilesOneByOne(benchmark::State& state) { run_files(state, FileHashing::OneByOne); }
void BM_FilesSha1Lanes(benchmark::State& state) { run_files(state, FileHashing::Lanes, Checksum::Algorithm::Sha1); }
void BM_FilesSha1OneByOne(benchmark::State& state) {
  run_files(state, FileHashing::OneByOne, Checksum::Algorithm::Sha1);
}

BENCHMARK(BM_InMemoryLanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InMemoryOpenSsl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesLanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesSha1Lanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesSha1OneByOne)->Unit(benchmark::kMillisecond);

}  // namespace
