// Start time, idle memory and idle CPU of the launcher's window beside a trivial WebKitGTK page, on a private X
// display, in alternating rounds of the same run; and the launcher's memory while its music player plays a
// 10-minute track (CD-quality WAV, 101 MiB), which the window streams from its media server.
//
//   window_bench [--rounds N] [--cpu-seconds S] [--music [--idle-seconds S]]
//
// Both programs start with the same environment, and their web views run their processes alike (both call the
// shell's one setting of them). Each with its default settings, from its spawn:
//   start: to the "Frontend loaded" line on standard output;
//   memory 10 s and 60 s after it loaded: the private memory (Private_Clean + Private_Dirty) of the process and
//     all its descendants (the web view's web and network processes), and the written part of it;
//   CPU over S seconds (default 30) with its window focused (from 10 s on), then behind a window of the
//     bench's that has the focus, then minimised: the user and system time of the same processes as a share of
//     one core, and the X server's beside it. Xvfb has no window manager, so the bench minimises the window as
//     one does, by unmapping it; the web view takes that as a minimised window.
// Rounds are grouped by whether the web view composited with GL.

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

#include <gtk/gtk.h>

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

// User and system time of `root` and every process below it so far, in clock ticks.
long cpu_ticks(pid_t root) {
  auto all = parents();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (auto [pid, ppid] : all) {
      if (ppid == tree[i]) tree.push_back(pid);
    }
  }
  long sum = 0;
  for (pid_t p : tree) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state, then ten fields, then utime and stime.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 0; i < 11 && rest >> field; ++i) {
    }
    long user = 0, system = 0;
    if (rest >> user >> system) sum += user + system;
  }
  return sum;
}

// The private desktop's X server: the child of this process named Xvfb.
pid_t x_server() {
  for (auto [pid, ppid] : parents()) {
    if (ppid != ::getpid()) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "Xvfb") return pid;
  }
  return -1;
}

struct Memory {
  double mib = 0;
  double dirty_mib = 0;
};

// A share of one core, in percent, of the program's processes and of the X server.
struct Cpu {
  double program = 0;
  double x = 0;
};

struct Sample {
  double start_s = 0;
  Memory at10, at60;
  Cpu focused, unfocused, minimised;
  int processes = 0;
  bool gl = false;
};

Memory memory_of(const Tree& tree) { return {tree.kib / 1024.0, tree.dirty_kib / 1024.0}; }

// Pages of a file the page cache has not yet written back count as written in every process that maps them:
// a launcher linked a moment ago would carry its own binary (about 4 MiB) in its figure. Each round starts
// with them on disk.
void settle_page_cache() { ::sync(); }

auto tool(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  return tovel::testing::run(std::move(argv), env);
}

// The X id of the program's shown window, looked for until `limit`.
std::string window_of(pid_t pid, const std::map<std::string, std::string>& env, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    auto found = tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, env);
    auto id = found.output.substr(0, found.output.find('\n'));
    if (found.exit_code == 0 && !id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// Runs this process's own GTK events (its window's mapping and focus) until `done` or `limit`.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A plain window of the bench's own: presented, it takes the focus from the program's, as a player's game or
// browser would.
class Elsewhere {
 public:
  Elsewhere() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Elsewhere");
    gtk_window_set_default_size(window_, 160, 90);
    gtk_window_move(window_, 0, 0);
  }
  ~Elsewhere() { gtk_widget_destroy(GTK_WIDGET(window_)); }
  Elsewhere(const Elsewhere&) = delete;
  Elsewhere& operator=(const Elsewhere&) = delete;

  bool take_focus() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    return pump_until([&] { return gtk_window_is_active(window_); }, 5s);
  }

 private:
  GtkWindow* window_;
};

// Waits until `at` seconds after `from`, reading what the program prints so that its pipe never fills.
void wait_until(tovel::testing::Process& process, Clock::time_point from, double at) {
  auto until = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
  while (Clock::now() < until) {
    process.output();
    std::this_thread::sleep_for(std::min<Clock::duration>(200ms, until - Clock::now()));
  }
}

// CPU of the program's processes and the X server over the next `seconds`.
Cpu cpu_over(tovel::testing::Process& process, pid_t x, int seconds) {
  long ticks = ::sysconf(_SC_CLK_TCK);
  long program0 = cpu_ticks(process.pid()), x0 = x > 0 ? cpu_ticks(x) : 0;
  auto begin = Clock::now();
  wait_until(process, begin, seconds);
  double wall = std::chrono::duration<double>(Clock::now() - begin).count();
  long program1 = cpu_ticks(process.pid()), x1 = x > 0 ? cpu_ticks(x) : 0;
  auto share = [&](long used) { return 100.0 * static_cast<double>(used) / static_cast<double>(ticks) / wall; };
  return {share(program1 - program0), share(x1 - x0)};
}

bool measure(const std::string& binary, const std::map<std::string, std::string>& env, int cpu_s, Elsewhere& elsewhere,
             Sample& out) {
  settle_page_cache();
  const pid_t x = x_server();
  auto begin = Clock::now();
  tovel::testing::Process process({binary}, env);
  if (!process.wait_for_output("Frontend loaded", 60s)) {
    std::fprintf(stderr, "%s did not load:\n%s\n", binary.c_str(), process.output().c_str());
    return false;
  }
  auto loaded = Clock::now();
  out.start_s = std::chrono::duration<double>(loaded - begin).count();
  auto id = window_of(process.pid(), env, 10s);
  if (id.empty()) {
    std::fprintf(stderr, "%s showed no window\n", binary.c_str());
    return false;
  }
  // A window that starts without the focus gets it, as one the player just opened has.
  tool({"xdotool", "windowfocus", id}, env);

  wait_until(process, loaded, 10);
  auto tree = tree_memory(process.pid());
  out.at10 = memory_of(tree);
  out.processes = tree.processes;
  out.gl = tree.gl;
  out.focused = cpu_over(process, x, cpu_s);
  wait_until(process, loaded, 60);
  tree = tree_memory(process.pid());
  out.at60 = memory_of(tree);
  out.gl = out.gl || tree.gl;

  if (!elsewhere.take_focus()) {
    std::fprintf(stderr, "the bench's own window did not get the focus\n");
    return false;
  }
  out.unfocused = cpu_over(process, x, cpu_s);
  tool({"xdotool", "windowunmap", "--sync", id}, env);
  out.minimised = cpu_over(process, x, cpu_s);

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
struct Playing {
  Memory memory;
  bool gl = false;
};

bool measure_playing(const std::map<std::string, std::string>& env, const fs::path& data_root, int idle_s,
                     Playing& out) {
  fs::create_directories(data_root / "music");
  write_track(data_root / "music" / "Ten Minutes.wav");
  std::ofstream(data_root / "config.toml") << "[music]\nenabled = true\nresume_on_startup = false\n";
  settle_page_cache();
  tovel::testing::Process process({TOVEL_LAUNCHER_BIN}, env);
  if (!process.wait_for_output("Frontend loaded", 60s)) {
    std::fprintf(stderr, "the launcher did not load:\n%s\n", process.output().c_str());
    return false;
  }
  // The entrance animations end before the buttons are where they stay.
  std::this_thread::sleep_for(2s);
  auto found = tool({"xdotool", "search", "--onlyvisible", "--name", "^Tovel Launcher$"}, env);
  auto id = found.output.substr(0, found.output.find('\n'));
  auto shape = tool({"xdotool", "getwindowgeometry", "--shell", id}, env);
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
    tool({"xdotool", "mousemove", std::to_string(g["X"] + x), std::to_string(g["Y"] + y), "click", "1", "sleep", "0.6"},
         env);
  };
  click(g["WIDTH"] - 138, 17);
  click(g["WIDTH"] - 192, 157);
  std::this_thread::sleep_for(std::chrono::seconds(idle_s + 3));
  auto tree = tree_memory(process.pid());
  out.memory = memory_of(tree);
  out.gl = tree.gl;
  process.signal(SIGTERM);
  process.wait(20s);
  return true;
}

// Min, median and max of `of` over the samples.
template <typename T, typename Of>
std::array<double, 3> spread(const std::vector<T>& samples, Of of) {
  std::vector<double> v;
  for (const auto& s : samples) v.push_back(of(s));
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void report(const char* name, const std::vector<Sample>& all, bool gl) {
  std::vector<Sample> samples;
  for (const auto& s : all) {
    if (s.gl == gl) samples.push_back(s);
  }
  if (samples.empty()) return;
  auto line = [&](const char* what, const char* unit, auto of) {
    auto v = spread(samples, of);
    std::printf("  %-26s %8.3f / %8.3f / %8.3f %s\n", what, v[0], v[1], v[2], unit);
  };
  std::printf("%s, %s (%zu rounds, %d processes)\n", name, gl ? "GL" : "no GL", samples.size(),
              samples.front().processes);
  line("start", "s", [](const Sample& s) { return s.start_s; });
  line("private after 10 s", "MiB", [](const Sample& s) { return s.at10.mib; });
  line("  written", "MiB", [](const Sample& s) { return s.at10.dirty_mib; });
  line("private after 60 s", "MiB", [](const Sample& s) { return s.at60.mib; });
  line("  written", "MiB", [](const Sample& s) { return s.at60.dirty_mib; });
  line("CPU focused", "% of a core", [](const Sample& s) { return s.focused.program; });
  line("  X server", "% of a core", [](const Sample& s) { return s.focused.x; });
  line("CPU behind another window", "% of a core", [](const Sample& s) { return s.unfocused.program; });
  line("  X server", "% of a core", [](const Sample& s) { return s.unfocused.x; });
  line("CPU minimised", "% of a core", [](const Sample& s) { return s.minimised.program; });
  line("  X server", "% of a core", [](const Sample& s) { return s.minimised.x; });
}

void report_playing(const std::vector<Playing>& all, bool gl) {
  std::vector<Playing> samples;
  for (const auto& s : all) {
    if (s.gl == gl) samples.push_back(s);
  }
  if (samples.empty()) return;
  auto m = spread(samples, [](const Playing& s) { return s.memory.mib; });
  auto d = spread(samples, [](const Playing& s) { return s.memory.dirty_mib; });
  std::printf("playing 10 min, %s: private %.1f / %.1f / %.1f MiB, written %.1f / %.1f / %.1f MiB (%zu rounds)\n",
              gl ? "GL" : "no GL", m[0], m[1], m[2], d[0], d[1], d[2], samples.size());
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

constexpr const char* kUsage =
    "usage: window_bench [--rounds N] [--cpu-seconds S] [--music [--idle-seconds S]]\n"
    "  Starts the launcher's window and a trivial WebKitGTK page in turns on a private X display and prints\n"
    "  their start time, private memory 10 s and 60 s after they loaded, and their CPU focused, behind another\n"
    "  window and minimised.\n"
    "  --rounds N        rounds of each (default 3)\n"
    "  --cpu-seconds S   how long each CPU figure is taken over (default 30)\n"
    "  --music           also the launcher's memory while it plays a 10-minute track\n"
    "  --idle-seconds S  how long it plays before its memory is read (default 3)\n";

// A whole positive number, or nothing.
std::optional<int> positive(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 1000) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int cpu_s = 30;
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
    int* target = arg == "--rounds"         ? &rounds
                  : arg == "--cpu-seconds"  ? &cpu_s
                  : arg == "--idle-seconds" ? &idle_s
                                            : nullptr;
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
  desktop.enter();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "window_bench: cannot open the private display\n");
    return 1;
  }
  Elsewhere elsewhere;
  std::printf("load average at the start: %s\n", load_average().c_str());
  std::vector<Sample> launcher, trivial;
  std::vector<Playing> playing;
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
    if (!measure(TOVEL_LAUNCHER_BIN, env, cpu_s, elsewhere, a) ||
        !measure(TOVEL_TRIVIAL_PAGE_BIN, env, cpu_s, elsewhere, b)) {
      return 1;
    }
    launcher.push_back(a);
    trivial.push_back(b);
    for (auto [name, s] : {std::pair{"launcher", &a}, std::pair{"trivial page", &b}}) {
      std::printf(
          "round %d: %-12s %.3f s, %.1f MiB (%.1f written) after 10 s, %.1f MiB (%.1f written) after 60 s%s;"
          " CPU %.2f %% focused, %.2f %% behind another window, %.2f %% minimised"
          " (X server %.2f / %.2f / %.2f %%)\n",
          r + 1, name, s->start_s, s->at10.mib, s->at10.dirty_mib, s->at60.mib, s->at60.dirty_mib, s->gl ? " (GL)" : "",
          s->focused.program, s->unfocused.program, s->minimised.program, s->focused.x, s->unfocused.x, s->minimised.x);
    }
    std::fflush(stdout);
    if (with_music) {
      tovel::testing::TempDataRoot music_root;
      auto music_env = env;
      music_env["HOME"] = music_root.home().string();
      music_env["TMPDIR"] = music_root.tmp().string();
      music_env["XDG_DATA_HOME"] = (music_root.home() / ".local/share").string();
      music_env["XDG_CONFIG_HOME"] = (music_root.home() / ".config").string();
      Playing c;
      if (!measure_playing(music_env, music_root.data_root(), idle_s, c)) return 1;
      playing.push_back(c);
      std::printf("round %d: launcher playing a 10-minute track %.1f MiB (%.1f written)%s\n", r + 1, c.memory.mib,
                  c.memory.dirty_mib, c.gl ? " (GL)" : "");
    }
  }
  std::printf("min / median / max over %d rounds, %u cores, load average at the end: %s\n", rounds,
              std::thread::hardware_concurrency(), load_average().c_str());
  for (bool gl : {false, true}) {
    report("launcher", launcher, gl);
    report("trivial page", trivial, gl);
    report_playing(playing, gl);
  }
  return 0;
}
