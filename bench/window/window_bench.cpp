// Start time and idle memory of the launcher's window beside a trivial WebKitGTK page, on a private X
// display, in alternating rounds of the same run.
//
//   window_bench [--rounds N] [--idle-seconds S]
//
// Start time: from the spawn to the "Frontend loaded" line on standard output. Memory: after S idle seconds,
// the private memory (Private_Clean + Private_Dirty) of the process and all its descendants (the web view's
// web and network processes); rounds are grouped by whether the web view composited with GL.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tovel/testing/desktop_session.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Parent of each running process.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) out[std::stoi(name)] = ppid;
  }
  return out;
}

// Private (unshared) memory of a process in KiB: what it alone holds. Pss would also move with whatever
// other programs on the machine happen to map the same libraries at the time.
long private_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  long sum = 0;
  while (in >> key) {
    if (key == "Private_Clean:" || key == "Private_Dirty:") {
      in >> value;
      sum += value;
    }
    in.ignore(1 << 16, '\n');
  }
  return sum;
}

// Whether the process has Mesa's GL driver mapped: the web view decides by itself whether it composites
// with GL, and that alone moves its memory by tens of MiB, so rounds are compared mode with mode.
bool maps_gl(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("_dri.so") != std::string::npos) return true;
  }
  return false;
}

// Private memory of `root` and every process below it, how many processes that was, and whether one of them
// uses GL.
struct Tree {
  long kib = 0;
  int processes = 0;
  bool gl = false;
};

Tree tree_memory(pid_t root) {
  auto all = parents();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (auto [pid, ppid] : all) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  Tree out;
  out.processes = static_cast<int>(tree.size());
  for (pid_t p : tree) {
    out.kib += private_kib(p);
    out.gl = out.gl || maps_gl(p);
    if (std::getenv("WINDOW_BENCH_VERBOSE")) {
      std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
      std::string name;
      std::getline(comm, name);
      std::fprintf(stderr, "  %-20s %8ld KiB\n", name.c_str(), private_kib(p));
    }
  }
  return out;
}

struct Sample {
  double start_s = 0;
  double mib = 0;
  int processes = 0;
  bool gl = false;
};

bool measure(const std::string& binary, const std::map<std::string, std::string>& env, int idle_s, Sample& out) {
  auto begin = Clock::now();
  tovel::testing::Process process({binary}, env);
  if (!process.wait_for_output("Frontend loaded", 60s)) {
    std::fprintf(stderr, "%s did not load:\n%s\n", binary.c_str(), process.output().c_str());
    return false;
  }
  out.start_s = std::chrono::duration<double>(Clock::now() - begin).count();
  std::this_thread::sleep_for(std::chrono::seconds(idle_s));
  auto tree = tree_memory(process.pid());
  out.mib = tree.kib / 1024.0;
  out.processes = tree.processes;
  out.gl = tree.gl;
  process.signal(SIGTERM);
  process.wait(20s);
  return true;
}

void report(const char* name, std::vector<Sample> all, bool gl) {
  std::vector<Sample> samples;
  for (const auto& s : all) {
    if (s.gl == gl) samples.push_back(s);
  }
  if (samples.empty()) return;
  auto by = [&](auto field) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.*field);
    std::sort(v.begin(), v.end());
    return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
  };
  auto t = by(&Sample::start_s);
  auto m = by(&Sample::mib);
  std::printf("%-14s %-6s start %.3f / %.3f / %.3f s   idle private %.1f / %.1f / %.1f MiB   (%zu rounds, %d processes)\n",
              name, gl ? "GL" : "no GL", t[0], t[1], t[2], m[0], m[1], m[2], samples.size(), samples.front().processes);
}

constexpr const char* kUsage =
    "usage: window_bench [--rounds N] [--idle-seconds S]\n"
    "  Starts the launcher's window and a trivial WebKitGTK page in turns on a private X display and prints\n"
    "  their start time and idle private memory.\n"
    "  --rounds N        rounds of each (default 5)\n"
    "  --idle-seconds S  idle time before memory is read (default 3)\n";

// A whole positive number, or nothing.
std::optional<int> positive(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 1000) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int idle_s = 3;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    int* target = arg == "--rounds" ? &rounds : arg == "--idle-seconds" ? &idle_s : nullptr;
    if (!target) {
      std::fprintf(stderr, "window_bench: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
    std::optional<int> value = i + 1 < argc ? positive(argv[i + 1]) : std::nullopt;
    if (!value) {
      std::fprintf(stderr, "window_bench: %s takes a whole number from 1 to 1000\n%s", argv[i], kUsage);
      return 2;
    }
    *target = *value;
    ++i;
  }
  tovel::testing::DesktopSession desktop;
  std::vector<Sample> launcher, trivial;
  for (int r = 0; r < rounds; ++r) {
    // A fresh data root each round: the launcher's first-start work (layout, profile file) is part of it.
    tovel::testing::TempDataRoot root;
    auto env = desktop.env();
    env["HOME"] = root.home().string();
    env["TMPDIR"] = root.tmp().string();
    env["XDG_DATA_HOME"] = (root.home() / ".local/share").string();
    env["XDG_CONFIG_HOME"] = (root.home() / ".config").string();
    env["TOVEL_UPDATE_BASE_URL"] = "https://127.0.0.1:9";
    Sample a, b;
    if (!measure(TOVEL_LAUNCHER_BIN, env, idle_s, a) || !measure(TOVEL_TRIVIAL_PAGE_BIN, env, idle_s, b)) return 1;
    launcher.push_back(a);
    trivial.push_back(b);
    std::printf("round %d: launcher %.3f s %.1f MiB%s, trivial page %.3f s %.1f MiB%s\n", r + 1, a.start_s, a.mib,
                a.gl ? " (GL)" : "", b.start_s, b.mib, b.gl ? " (GL)" : "");
  }
  std::printf("min / median / max over %d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());
  for (bool gl : {false, true}) {
    report("launcher", launcher, gl);
    report("trivial page", trivial, gl);
  }
  return 0;
}
