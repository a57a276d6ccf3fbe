// Java scan benchmark: scans this machine's candidates (the process's own
// environment, no managed roots) several times with probes a few at a time,
// and in the same run one at a time for comparison.
//
//   java_scan_bench [--rounds N] [--parallel N]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tovel/java_runtime/scan.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double scan_ms(const tovel::java_runtime::ScanEnvironment& env, std::size_t& found) {
  auto start = Clock::now();
  found = tovel::java_runtime::scan_java_runtimes({}, env).size();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* label, std::vector<double> ms) {
  std::ranges::sort(ms);
  std::printf("%-22s min %7.1f ms  median %7.1f ms  max %7.1f ms\n", label, ms.front(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::size_t parallel = tovel::java_runtime::ScanEnvironment{}.parallel_probes;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--parallel") == 0)
      parallel = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
  }
  tovel::java_runtime::ScanEnvironment env;
  auto candidates = tovel::java_runtime::collect_candidates({}, env);
  std::size_t found = 0;
  std::vector<double> together, alone;
  // Alternate the two forms so that a noisy neighbour weighs on both alike.
  for (int r = 0; r < rounds; ++r) {
    env.parallel_probes = parallel;
    together.push_back(scan_ms(env, found));
    env.parallel_probes = 1;
    alone.push_back(scan_ms(env, found));
  }
  std::printf("candidates %zu, runtimes %zu, rounds %d\n", candidates.size(), found, rounds);
  report(("probes " + std::to_string(parallel) + " at a time").c_str(), together);
  report("probes one at a time", alone);
  return 0;
}
