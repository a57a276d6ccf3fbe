// Start time and idle memory of the launcher's window beside a trivial WebKitGTK page, on a private X
// display, in alternating rounds of the same run; and the launcher's memory while its music player plays a
// 10-minute track (CD-quality WAV, 101 MiB), which the window streams from its media server.
//
//   window_bench [--rounds N] [--idle-seconds S] [--music]
//
// Start time: from the spawn to the "Frontend loaded" line on standard output. Memory: after S idle seconds,
// the private memory (Private_Clean + Private_Dirty) of the process and all its descendants (the web view's
// web and network processes), and the written part of it; rounds are grouped by whether the web view
// composited with GL.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
struct Private {
  long kib = 0;
  // Of it, the pages the process wrote (heaps, buffers, caches). The clean rest is mostly library code that
  // counts as private only while no other process on the machine maps the same file: another web view
  // running elsewhere moves it by tens of MiB, while the written part stays put.
  long dirty_kib = 0;
};

Private private_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  Private sum;
  while (in >> key) {
    if (key == "Private_Clean:" || key == "Private_Dirty:") {
      in >> value;
      sum.kib += value;
      if (key == "Private_Dirty:") sum.dirty_kib += value;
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
  long dirty_kib = 0;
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
    auto mine = private_kib(p);
    out.kib += mine.kib;
    out.dirty_kib += mine.dirty_kib;
    out.gl = out.gl || maps_gl(p);
    if (std::getenv("WINDOW_BENCH_VERBOSE")) {
      std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
      std::string name;
      std::getline(comm, name);
      std::fprintf(stderr, "  %-20s %8ld KiB, %8ld KiB written\n", name.c_str(), mine.kib, mine.dirty_kib);
    }
  }
  return out;
}

struct Sample {
  double start_s = 0;
  double mib = 0;
  double dirty_mib = 0;
  int processes = 0;
  bool gl = false;
};

// Pages of a file the page cache has not yet written back count as written in every process that maps them:
// a launcher linked a moment ago would carry its own binary (about 4 MiB) in its figure. Each round starts
// with them on disk.
void settle_page_cache() { ::sync(); }

bool measure(const std::string& binary, const std::map<std::string, std::string>& env, int idle_s, Sample& out) {
  settle_page_cache();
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
  out.dirty_mib = tree.dirty_kib / 1024.0;
  out.processes = tree.processes;
  out.gl = tree.gl;
  process.signal(SIGTERM);
  process.wait(20s);
  return true;
}

// A 10-minute CD-quality WAV (44.1 kHz, 16-bit stereo) of a quiet tone.
void write_track(const fs::path& file) {
  constexpr std::uint32_t rate = 44100, seconds = 600, frames = rate * seconds;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) { out.put(static_cast<char>(v & 0xFF)), out.put(static_cast<char>(v >> 8)); };
  out << "RIFF";
  u32(36 + frames * 4);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
  out << "data";
  u32(frames * 4);
  std::vector<char> second(rate * 4);
  for (std::uint32_t i = 0; i < rate; ++i) {
    auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440.0 * i / rate)));
    for (int c = 0; c < 2; ++c)
      second[i * 4 + c * 2] = static_cast<char>(v & 0xFF), second[i * 4 + c * 2 + 1] = static_cast<char>(v >> 8);
  }
  for (std::uint32_t s = 0; s < seconds; ++s) out.write(second.data(), static_cast<std::streamsize>(second.size()));
}

// The launcher with music on and the track in its music folder: the title bar's music button, then the panel's
// play button, pressed as a player would; memory is read `idle_s` seconds after the track started loading.
bool measure_playing(const std::map<std::string, std::string>& env, const fs::path& data_root, int idle_s,
                     Sample& out) {
  fs::create_directories(data_root / "music");
  write_track(data_root / "music" / "Ten Minutes.wav");
  std::ofstream(data_root / "config.toml") << "[music]\nenabled = true\nresume_on_startup = false\n";
  settle_page_cache();
  auto begin = Clock::now();
  tovel::testing::Process process({TOVEL_LAUNCHER_BIN}, env);
  if (!process.wait_for_output("Frontend loaded", 60s)) {
    std::fprintf(stderr, "the launcher did not load:\n%s\n", process.output().c_str());
    return false;
  }
  out.start_s = std::chrono::duration<double>(Clock::now() - begin).count();
  // The entrance animations end before the buttons are where they stay.
  std::this_thread::sleep_for(2s);
  auto tool = [&](std::vector<std::string> argv) { return tovel::testing::run(std::move(argv), env); };
  auto found = tool({"xdotool", "search", "--onlyvisible", "--name", "^Tovel Launcher$"});
  auto id = found.output.substr(0, found.output.find('\n'));
  auto shape = tool({"xdotool", "getwindowgeometry", "--shell", id});
  std::map<std::string, int> g;
  std::istringstream lines(shape.output);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  if (id.empty() || g["WIDTH"] <= 0) {
    std::fprintf(stderr, "the launcher's window was not found: %s %s\n", found.output.c_str(), shape.output.c_str());
    return false;
  }
  auto click = [&](int x, int y) {
    tool(
        {"xdotool", "mousemove", std::to_string(g["X"] + x), std::to_string(g["Y"] + y), "click", "1", "sleep", "0.6"});
  };
  click(g["WIDTH"] - 138, 17);
  click(g["WIDTH"] - 192, 157);
  std::this_thread::sleep_for(std::chrono::seconds(idle_s + 3));
  auto tree = tree_memory(process.pid());
  out.mib = tree.kib / 1024.0;
  out.dirty_mib = tree.dirty_kib / 1024.0;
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
  auto d = by(&Sample::dirty_mib);
  std::printf(
      "%-14s %-6s start %.3f / %.3f / %.3f s   idle private %.1f / %.1f / %.1f MiB, written %.1f / %.1f / %.1f MiB"
      "   (%zu rounds, %d processes)\n",
      name, gl ? "GL" : "no GL", t[0], t[1], t[2], m[0], m[1], m[2], d[0], d[1], d[2], samples.size(),
      samples.front().processes);
}

constexpr const char* kUsage =
    "usage: window_bench [--rounds N] [--idle-seconds S] [--music]\n"
    "  Starts the launcher's window and a trivial WebKitGTK page in turns on a private X display and prints\n"
    "  their start time and idle private memory.\n"
    "  --rounds N        rounds of each (default 5)\n"
    "  --idle-seconds S  idle time before memory is read (default 3)\n"
    "  --music           also the launcher's memory while it plays a 10-minute track\n";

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
  bool with_music = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--music") {
      with_music = true;
      continue;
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
  std::vector<Sample> launcher, trivial, playing;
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
    std::printf("round %d: launcher %.3f s %.1f MiB (%.1f written)%s, trivial page %.3f s %.1f MiB (%.1f written)%s\n",
                r + 1, a.start_s, a.mib, a.dirty_mib, a.gl ? " (GL)" : "", b.start_s, b.mib, b.dirty_mib,
                b.gl ? " (GL)" : "");
    if (with_music) {
      tovel::testing::TempDataRoot music_root;
      auto music_env = env;
      music_env["HOME"] = music_root.home().string();
      music_env["TMPDIR"] = music_root.tmp().string();
      music_env["XDG_DATA_HOME"] = (music_root.home() / ".local/share").string();
      music_env["XDG_CONFIG_HOME"] = (music_root.home() / ".config").string();
      Sample c;
      if (!measure_playing(music_env, music_root.data_root(), idle_s, c)) return 1;
      playing.push_back(c);
      std::printf("round %d: launcher playing a 10-minute track %.1f MiB (%.1f written)%s\n", r + 1, c.mib, c.dirty_mib,
                  c.gl ? " (GL)" : "");
    }
  }
  std::printf("min / median / max over %d rounds, %u cores\n", rounds, std::thread::hardware_concurrency());
  for (bool gl : {false, true}) {
    report("launcher", launcher, gl);
    report("trivial page", trivial, gl);
    report("playing 10 min", playing, gl);
  }
  return 0;
}
