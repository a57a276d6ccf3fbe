/*
 * Turns launcher settings and facts about the machine into values for the Java command line.
 * Instance settings are laid over the global ones first, and the merged result decides whether the
 * heap size is the user's own or worked out from available memory and the number of mods. The rest
 * are helpers without shared state: splitting user text into words, reading memory and core
 * counts, and choosing the collector's flags. Failed system queries fall back to a usable value
 * instead of an error.
 */
#include "tovel/launch/options.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/core/meminfo.hpp"

namespace tovel::launch {

namespace fs = std::filesystem;

LaunchOptions merge_launch_options(const config::LaunchConfig& base, const instance::InstanceLaunchConfig& own,
                                   account::Account account) {
  return LaunchOptions{instance::apply_instance_launch_config(base, own), std::move(account), "{}"};
}

// Splits like a shell does but expands nothing, so $HOME stays as written. Quoted and bare pieces
// that touch form one word: -Da="b c" gives -Da=b c. A quote left open runs to the end of the
// text.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
      continue;
    }
    // Set before the quotes are looked at, so that "" still counts as a word, an empty one.
    in_word = true;
    if (c == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) word += text[i];
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // Inside double quotes a backslash escapes just a quote or another backslash; before other
        // characters it is kept.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        word += text[i];
      }
    } else if (c == '\\' && i + 1 < text.size()) {
      // The next character is taken as it is, blanks included. A backslash at the very end has no
      // next character and falls through to be kept.
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

namespace {
double round1(double v) { return std::round(v * 10.0) / 10.0; }
}  // namespace

// Shares memory out in tiers, each giving a smaller part to the heap. For 8 GiB without a loader:
// 1.5 at full rate, 1.0 at 0.7 and 1.5 at 0.4 make 4.0, and the 1.32 GiB left adds 0.2 at 0.15.
// The heap of 4.2 GiB is 4300 MiB, with 645 MiB for the young generation.
MemoryOptions compute_auto_memory(std::uint64_t available_bytes, std::uint64_t mod_count, bool has_mod_loader,
                                  bool java_is_32bit) {
  double g = round1(static_cast<double>(available_bytes) / static_cast<double>(1ull << 30));
  double n = static_cast<double>(mod_count);
  double floor_gib = 0.5, b = 1.5, c = 2.5, d = 4.0;
  if (has_mod_loader) {
    floor_gib = n / 150 + 0.5;
    b = n / 90 + 1.5;
    c = n / 50 + 2.7;
    d = n / 25 + 4.5;
  }
  const std::pair<double, double> tiers[] = {{b, 1.0}, {c - b, 0.7}, {d - c, 0.4}, {d, 0.15}};
  double heap = 0, rem = g;
  for (auto [width, ratio] : tiers) {
    heap += std::min(rem * ratio, width);
    // A width is measured in heap, so filling a tier uses up width / ratio of available memory:
    // 1.0 at 0.7 takes about 1.43 GiB.
    rem -= width / ratio;
    if (rem < 0.1) break;
  }
  heap = round1(std::max(heap, floor_gib));
  // Applied after the floor, so the cap wins: 150 mods ask for at least 1.5 GiB, yet a 32-bit Java
  // gets 1.0.
  if (java_is_32bit) heap = std::min(heap, 1.0);
  return {static_cast<std::uint64_t>(std::floor(heap * 1024)),
          static_cast<std::uint64_t>(std::floor(heap * 1024 * 0.15))};
}

std::uint64_t count_mod_files(const fs::path& mods) {
  std::error_code ec;
  fs::directory_iterator it(mods, ec);
  if (ec) return 0;
  std::uint64_t count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    // The entry's own type is asked for, so symbolic links are not counted even when they point to
    // a regular file.
    if (it->symlink_status(sec).type() == fs::file_type::regular && !sec) ++count;
  }
  return count;
}

MemoryOptions memory_options(const config::LaunchConfig& launch, const fs::path& instance_dir, bool has_mod_loader,
                             java_runtime::JavaArch arch, std::uint64_t available_bytes) {
  if (!launch.auto_memory) {
    log::info("launch::options", "Manual memory allocation: -Xmx{}M", launch.max_memory);
    // Zero for the young generation means no size was chosen; the mods folder is not read in this
    // case.
    return {launch.max_memory, 0};
  }
  auto mods = count_mod_files(instance_dir / "mods");
  bool is32 = arch == java_runtime::JavaArch::x86 || arch == java_runtime::JavaArch::arm;
  auto m = compute_auto_memory(available_bytes, mods, has_mod_loader, is32);
  log::info("launch::options", "Auto memory allocation: -Xmx{}M -Xmn{}M (available {} MiB, mod count {}, {} Java)",
            m.xmx_mib, m.xmn_mib, available_bytes >> 20, mods, is32 ? "32-bit" : "64-bit");
  return m;
}

std::uint64_t available_memory_bytes() {
  const auto memory = core::memory_info();
  return memory.available.value_or(memory.free);
}

// Threads of one core share the same pair of ids, so the set counts cores, not threads. Each core
// id is joined to the last physical id read, which relies on that line coming first within a
// processor's block. Without such lines the thread count is used, raised to 1 if unknown.
unsigned physical_core_count() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string line, physical;
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Cuts the padding before the colon: a line with "core id", two tabs and ": 3" gives the key
    // "core id" and the value "3".
    auto key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    auto value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
    if (key == "physical id") physical = value;
    if (key == "core id") cores.emplace(physical, value);
  }
  if (!cores.empty()) return static_cast<unsigned>(cores.size());
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::string> gc_options(config::GcType gc, unsigned parallel_threads) {
  switch (gc) {
    case config::GcType::Serial:
      return {"-XX:+UseSerialGC"};
    case config::GcType::Parallel:
      return {"-XX:+UseParallelGC", fmt::format("-XX:ParallelGCThreads={}", parallel_threads)};
    case config::GcType::G1:
      return {"-XX:+UseG1GC",
              "-XX:+UnlockExperimentalVMOptions",
              "-XX:G1NewSizePercent=20",
              "-XX:G1ReservePercent=20",
              "-XX:MaxGCPauseMillis=50",
              "-XX:G1HeapRegionSize=16M"};
    case config::GcType::Z:
      return {"-XX:+UseZGC"};
  }
  return {};
}

}  // namespace tovel::launch
