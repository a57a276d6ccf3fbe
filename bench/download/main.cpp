// Download engine benchmark: a loopback file server (its own process), the
// engine fetching workloads of game-like files, and curl fetching the same
// URL list from the same server in the same run for comparison, with as many
// transfers in flight as the engine (`--parallel-max N`) and with 8. The
// assets are also fetched from nginx serving the same files from a folder
// (bench/support/nginx_server.hpp), over HTTP/1.1 and over HTTP/2 with TLS
// (a throw-away authority): "conns" shows how many connections each opened.
//
//   download_bench [--seed N] [--assets N] [--libraries N] [--connections N]
//                  [--latency-us N] [--bandwidth BYTES_PER_SECOND_PER_CONNECTION]
//                  [--dirty-mib N] [--client-cores N] [--nginx 0|1]
//
// --connections: the engine's `max_connections` (default 100). Run it under
// `taskset -c 0,1` for the figures of a 2-core machine (the core count printed
// is the one the process may use), or with --client-cores 2 to keep the
// servers on the other cores.
//
// Everything is written under a temporary folder that is removed at the end.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_server.hpp"
#include "nginx_server.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/testing/throwaway_ca.hpp"
#include "workload.hpp"

extern char** environ;

namespace tovel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t seed = 20250101;
  std::size_t assets = 4000;
  std::size_t libraries = 60;
  std::uint32_t latency_us = 0;
  std::uint64_t bandwidth = 0;
  std::uint64_t dirty_mib = 1024;  // unwritten data another program holds during (e)
  std::uint64_t client_cores = 0;  // 0: the engine, curl and the server share every usable core
  std::uint64_t connections = 100;
  bool nginx = true;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::uint64_t v = std::strtoull(argv[i + 1], nullptr, 10);
    if (key == "--seed")
      o.seed = v;
    else if (key == "--assets")
      o.assets = v;
    else if (key == "--libraries")
      o.libraries = v;
    else if (key == "--latency-us")
      o.latency_us = static_cast<std::uint32_t>(v);
    else if (key == "--bandwidth")
      o.bandwidth = v;
    else if (key == "--dirty-mib")
      o.dirty_mib = v;
    else if (key == "--client-cores")
      o.client_cores = v;
    else if (key == "--connections")
      o.connections = v;
    else if (key == "--nginx")
      o.nginx = v != 0;
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  return o;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tovel-download-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double cpu_seconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

double self_cpu() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return cpu_seconds(r);
}

// Resident memory figures of this process, in KiB: "VmRSS" now, "VmHWM" the
// peak since the last reset_peak_memory().
long memory_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  }
  return 0;
}
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the disk under `folder` has done so far, from its line in
// /proc/diskstats: bytes written and milliseconds it had requests in hand.
// Zeros where the folder's device has no line (tmpfs, overlays).
struct DiskCount {
  std::uint64_t written = 0;
  std::uint64_t busy_ms = 0;
};

DiskCount disk_count(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  std::ifstream stats("/proc/diskstats");
  std::string line;
  while (std::getline(stats, line)) {
    std::istringstream in(line);
    unsigned major_no = 0, minor_no = 0;
    std::string name;
    std::uint64_t field[10]{};
    in >> major_no >> minor_no >> name;
    for (auto& f : field) in >> f;
    if (in && major_no == major(st.st_dev) && minor_no == minor(st.st_dev)) return {field[6] * 512, field[9]};
  }
  return {};
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  DiskCount disk;     // during the run
  long base_kib = 0;  // resident before the run
  long peak_kib = 0;  // peak during the run
  std::uint64_t connections = 0;
  std::uint64_t requests = 0;
  bool ok = false;
};

// Connections and requests a server has seen so far.
using ServerCount = std::function<std::pair<std::uint64_t, std::uint64_t>()>;

ServerCount count_of(ServerKnobs& knobs) {
  return [&knobs] { return std::pair{knobs.connections.load(), knobs.requests.load()}; };
}

ServerCount count_of(const NginxServer& server) {
  return [&server] {
    auto c = server.counters();
    return std::pair{c.connections, c.requests};
  };
}

// `client`: for HTTPS with the throw-away authority; the shared one when null.
Figures run_engine(std::vector<download::DownloadTask> tasks, const ServerCount& count, std::uint64_t connections,
                   const http::Client* client = nullptr, bool sync_first = true) {
  if (sync_first) ::sync();
  Figures f;
  auto [conns, reqs] = count();
  reset_peak_memory();
  f.base_kib = memory_kib("VmRSS");
  const auto disk0 = disk_count(fs::temp_directory_path());
  double cpu0 = self_cpu();
  auto t0 = Clock::now();
  download::DownloadState state;
  download::DownloadOptions options;
  options.max_connections = connections;
  auto sources = download::DownloadSources::from(core::endpoints());
  sources.client = client;
  auto result = download::download_files(std::move(tasks), options, state, {}, sources);
  f.wall = seconds(Clock::now() - t0);
  f.cpu = self_cpu() - cpu0;
  const auto disk1 = disk_count(fs::temp_directory_path());
  f.disk = {disk1.written - disk0.written, disk1.busy_ms - disk0.busy_ms};
  f.peak_kib = memory_kib("VmHWM");
  auto [conns_after, reqs_after] = count();
  f.connections = conns_after - conns;
  f.requests = reqs_after - reqs;
  f.ok = result.has_value();
  if (!result) std::fprintf(stderr, "engine failed: %s\n", result.error().display().c_str());
  return f;
}

// curl with `parallel` transfers in flight. It leaves its files in the page
// cache; `sync_wall` is what one sync of the file system then takes to make
// them as durable as the engine's. `cacert`: the authority for HTTPS.
Figures run_curl(const Workload& w, const std::string& base_url, const fs::path& out, const fs::path& config,
                 std::uint64_t parallel, const ServerCount& count, const fs::path& cacert = {},
                 double* sync_wall = nullptr) {
  {
    std::ofstream cfg(config);
    for (std::size_t i = 0; i < w.files.size(); ++i) {
      cfg << "url = \"" << base_url << w.files[i].path << "\"\n";
      cfg << "output = \"" << (out / w.relative[i]).string() << "\"\n";
    }
  }
  ::sync();
  std::string config_arg = config.string();
  std::string parallel_arg = std::to_string(parallel);
  std::string cacert_arg = cacert.string();
  std::vector<const char*> argv = {"curl",     "--parallel",      "--parallel-max", parallel_arg.c_str(),
                                   "--silent", "--show-error",    "--fail",         "--create-dirs",
                                   "--config", config_arg.c_str()};
  if (!cacert.empty()) argv.insert(argv.end(), {"--cacert", cacert_arg.c_str()});
  argv.push_back(nullptr);
  Figures f;
  auto [conns, reqs] = count();
  auto t0 = Clock::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  int spawned = ::posix_spawnp(&pid, "curl", &quiet, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start curl\n");
    return f;
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  f.wall = seconds(Clock::now() - t0);
  f.cpu = cpu_seconds(usage);
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  auto [conns_after, reqs_after] = count();
  f.connections = conns_after - conns;
  f.requests = reqs_after - reqs;
  if (sync_wall) {
    auto s0 = Clock::now();
    int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
    *sync_wall = seconds(Clock::now() - s0);
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  return f;
}

// One plain sequential pass over every file, as a floor for verification.
double read_all(const std::vector<download::DownloadTask>& tasks) {
  std::vector<char> buffer(1 << 20);
  auto t0 = Clock::now();
  for (const auto& t : tasks) {
    int fd = ::open(t.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  return seconds(Clock::now() - t0);
}

void print_header() {
  std::printf("%-38s %6s %9s %8s %8s %10s %6s %9s %8s\n", "workload", "files", "MiB", "wall s", "cpu s", "peak +MiB",
              "conns", "MiB/s", "vs curl");
}

struct CurlRun {
  std::string label;
  Figures figures;
};

// "vs curl" is the first curl's wall time (as many in flight as the engine)
// over the engine's: above 1, the engine is faster.
void print_row(const char* name, std::size_t files, std::uint64_t bytes, const Figures& f,
               const std::vector<CurlRun>& curls = {}, double curl_sync = -1) {
  double mib = bytes / 1048576.0;
  std::printf("%-38s %6zu %9.1f %8.3f %8.3f %10.1f %6llu %9.1f", name, files, mib, f.wall, f.cpu,
              std::max(0L, f.peak_kib - f.base_kib) / 1024.0, static_cast<unsigned long long>(f.connections),
              mib / f.wall);
  if (!curls.empty()) std::printf(" %7.2fx", curls.front().figures.wall / f.wall);
  std::printf("%s\n", f.ok ? "" : "  FAILED");
  for (const auto& [label, curl] : curls) {
    std::printf("%-38s %6zu %9.1f %8.3f %8.3f %10s %6llu %9.1f%s\n", ("    " + label).c_str(), files, mib, curl.wall,
                curl.cpu, "-", static_cast<unsigned long long>(curl.connections), mib / curl.wall,
                curl.ok ? "" : "  FAILED");
  }
  if (!curls.empty() && curl_sync >= 0) {
    double both = curls.front().figures.wall + curl_sync;
    std::printf("%-38s %6zu %9.1f %8.3f %8s %10s %6s %9.1f %7.2fx\n", "    the first curl, then sync of its files",
                files, mib, both, "-", "-", "-", mib / both, both / f.wall);
  }
}

// Writes `mib` MiB into a file in a child process and leaves them unwritten
// (no sync), the way a game or a copy in another program would; returns once
// the data is written to the page cache. The child waits for a byte on the pipe.
struct DirtyWriter {
  pid_t pid = -1;
  int release = -1;
};

DirtyWriter start_dirty_writer(const fs::path& file, std::uint64_t mib) {
  int ready[2], hold[2];
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) return {};
  // Nothing may allocate in the child: other threads may hold the allocator's locks at the fork.
  std::vector<char> block(1 << 20, 'x');
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(hold[1]);  // or the wait below never sees the parent let go
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::uint64_t i = 0; fd >= 0 && i < mib; ++i) {
      if (::write(fd, block.data(), block.size()) < 0) break;
    }
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(hold[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char c = 0;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  return {pid, hold[1]};
}

void stop_dirty_writer(DirtyWriter& w) {
  if (w.pid < 0) return;
  ::close(w.release);
  ::waitpid(w.pid, nullptr, 0);
  w.pid = -1;
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// A machine of `n` cores downloading from a server elsewhere: the engine and curl
// (which inherits this) run on the first `n` usable cores, the server on the
// others. Returns the others as a `taskset -c` list, for the servers started later.
std::string keep_server_apart(pid_t server, unsigned n) {
  cpu_set_t all, client, rest;
  CPU_ZERO(&all);
  CPU_ZERO(&client);
  CPU_ZERO(&rest);
  if (::sched_getaffinity(0, sizeof(all), &all) != 0) return {};
  unsigned taken = 0;
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    if (taken++ < n) {
      CPU_SET(cpu, &client);
    } else {
      CPU_SET(cpu, &rest);
      list += (list.empty() ? "" : ",") + std::to_string(cpu);
    }
  }
  if (CPU_COUNT(&rest) == 0) {
    std::fprintf(stderr, "--client-cores %u leaves no core for the server\n", n);
    std::exit(2);
  }
  if (::sched_setaffinity(server, sizeof(rest), &rest) != 0 || ::sched_setaffinity(0, sizeof(client), &client) != 0) {
    std::perror("sched_setaffinity");
    std::exit(2);
  }
  return list;
}

// Writes a workload's files where a plain file server finds them under their request paths.
void write_served(const Workload& w, const ContentPool& pool, const fs::path& root) {
  for (const auto& f : w.files) {
    auto file = root / f.path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    pool.for_each_piece(f.offset, f.size, 1 << 20, [&](const char* data, std::size_t n) {
      out.write(data, static_cast<std::streamsize>(n));
      return true;
    });
  }
}

int run(const Options& o) {
  ContentPool pool(o.seed, 8 << 20);
  Workload a = asset_files('a', o.seed + 1, o.assets);
  Workload b = library_files('b', o.seed + 2, o.libraries);
  Workload d = asset_files('d', o.seed + 1, o.assets, 100);
  std::vector<FileSpec> served = a.files;
  served.insert(served.end(), b.files.begin(), b.files.end());
  served.insert(served.end(), d.files.begin(), d.files.end());
  Workload e = asset_files('e', o.seed + 3, 8);
  served.insert(served.end(), e.files.begin(), e.files.end());
  // Forks the server: no thread may exist before this point.
  FileServer server(pool, std::move(served));
  std::string server_cpus;
  if (o.client_cores > 0) server_cpus = keep_server_apart(server.pid(), static_cast<unsigned>(o.client_cores));
  auto& knobs = server.knobs();
  knobs.first_byte_latency_us = o.latency_us;
  knobs.bytes_per_second = o.bandwidth;
  // Failed attempts are logged; nobody reads them here.
  log::set_outputs({});

  compute_digests(a, pool);
  compute_digests(b, pool);
  compute_digests(d, pool);
  compute_digests(e, pool);
  TempFolder tmp;
  const auto base = server.base_url();
  std::printf(
      "download engine benchmark: %u cores, %llu in flight (max_connections), server latency %u us, "
      "bandwidth %s per connection, data in %s\n"
      "(peak +MiB: resident memory above the process's level before the run)\n",
      usable_cores(), static_cast<unsigned long long>(o.connections), o.latency_us,
      o.bandwidth ? (std::to_string(o.bandwidth) + " B/s").c_str() : "unlimited", tmp.path().c_str());
  print_header();

  auto engine_dir = tmp.path() / "engine";
  auto curl_dir = tmp.path() / "curl";
  auto curl_cfg = tmp.path() / "curl.cfg";

  const auto n = o.connections;
  const auto n_label = "curl --parallel-max " + std::to_string(n);
  const std::string eight_label = "curl --parallel-max 8";
  const auto own = count_of(knobs);

  auto tasks_a = tasks_for(a, base, engine_dir);
  auto fa = run_engine(tasks_a, own, n);
  double ca_sync = 0;
  auto ca = run_curl(a, base, curl_dir, curl_cfg, n, own, {}, &ca_sync);
  auto ca8 = run_curl(a, base, curl_dir, curl_cfg, 8, own);
  print_row("(a) assets, cold", a.files.size(), a.bytes, fa, {{n_label, ca}, {eight_label, ca8}}, ca_sync);
  if (fa.disk.busy_ms > 0) {
    // The engine's files are on the disk when it ends; curl's are not. A disk
    // busy all along sets the engine's pace, whatever its processor time.
    std::printf("    the engine's disk: %.0f MiB written, busy %.3f s of its %.3f s\n", fa.disk.written / 1048576.0,
                fa.disk.busy_ms / 1000.0, fa.wall);
  }

  bool nginx_ok = true;
  if (o.nginx) {
    // The same files from nginx, over HTTP/1.1 and over HTTP/2 with TLS.
    const auto www = tmp.path() / "www";
    write_served(a, pool, www);
    const testing::ThrowawayCa ca_files;
    NginxOptions options;
    options.root = www;
    options.cert_file = ca_files.cert_file();
    options.key_file = ca_files.key_file();
    options.latency = std::chrono::milliseconds(o.latency_us / 1000);
    options.cpus = server_cpus;
    NginxServer nginx(options);
    const auto counted = count_of(nginx);
    const http::Client tls_client([&] {
      http::ClientOptions c;
      c.use_system_proxy = false;
      c.ca_file = ca_files.ca_file();
      return c;
    }());
    const auto nginx_dir = tmp.path() / "engine-nginx";
    struct Protocol {
      const char* name;
      std::string base;
      const http::Client* client;
      fs::path cacert;
    };
    for (const Protocol& p :
         {Protocol{"(a) from nginx, HTTP/1.1", nginx.http_url(), nullptr, {}},
          Protocol{"(a) from nginx, HTTP/2 over TLS", nginx.https_url(), &tls_client, ca_files.ca_file()}}) {
      auto engine = run_engine(tasks_for(a, p.base, nginx_dir), counted, n, p.client);
      fs::remove_all(nginx_dir);
      auto curl = run_curl(a, p.base, curl_dir, curl_cfg, n, counted, p.cacert);
      auto curl8 = run_curl(a, p.base, curl_dir, curl_cfg, 8, counted, p.cacert);
      print_row(p.name, a.files.size(), a.bytes, engine, {{n_label, curl}, {eight_label, curl8}});
      nginx_ok = nginx_ok && engine.ok && curl.ok && curl8.ok;
    }
    fs::remove_all(www);
  }

  auto tasks_b = tasks_for(b, base, engine_dir);
  auto fb = run_engine(tasks_b, own, n);
  double cb_sync = 0;
  auto cb = run_curl(b, base, curl_dir, curl_cfg, n, own, {}, &cb_sync);
  auto cb8 = run_curl(b, base, curl_dir, curl_cfg, 8, own);
  print_row("(b) libraries, cold", b.files.size(), b.bytes, fb, {{n_label, cb}, {eight_label, cb8}}, cb_sync);

  auto tasks_c = tasks_a;
  tasks_c.insert(tasks_c.end(), tasks_b.begin(), tasks_b.end());
  auto fc = run_engine(tasks_c, own, n);
  fc.ok = fc.ok && fc.requests == 0;
  print_row("(c) all present, verify only", tasks_c.size(), a.bytes + b.bytes, fc);
  double read_once = read_all(tasks_c);
  double read_again = read_all(tasks_c);
  std::printf("%-38s %6zu %9.1f %8.3f %8s %10s %6s %9.1f   (verify %.2fx faster)\n",
              "    plain read of the bytes twice", tasks_c.size(), (a.bytes + b.bytes) / 1048576.0,
              read_once + read_again, "-", "-", "-", 2 * (a.bytes + b.bytes) / 1048576.0 / (read_once + read_again),
              (read_once + read_again) / fc.wall);
  fs::remove_all(engine_dir);

  auto failures = knobs.injected_failures.load();
  auto fd = run_engine(tasks_for(d, base, engine_dir), own, n);
  failures = knobs.injected_failures.load() - failures;
  print_row("(d) assets, 10% first tries fail", d.files.size(), d.bytes, fd);
  std::printf("    %llu failures injected, %llu requests for %zu files\n", static_cast<unsigned long long>(failures),
              static_cast<unsigned long long>(fd.requests), d.files.size());
  fs::remove_all(engine_dir);

  // (e) A small batch while another program holds unwritten data on the same file system.
  auto writer = start_dirty_writer(tmp.path() / "dirty.bin", o.dirty_mib);
  auto fe = run_engine(tasks_for(e, base, engine_dir), own, n, nullptr, /*sync_first=*/false);
  stop_dirty_writer(writer);
  std::string name = "(e) 8 assets beside " + std::to_string(o.dirty_mib) + " MiB unwritten";
  print_row(name.c_str(), e.files.size(), e.bytes, fe);
  fs::remove(tmp.path() / "dirty.bin");
  fs::remove_all(engine_dir);
  return fe.ok && fa.ok && fb.ok && fc.ok && fd.ok && ca.ok && ca8.ok && cb.ok && cb8.ok && nginx_ok ? 0 : 1;
}

}  // namespace
}  // namespace tovel::bench

int main(int argc, char** argv) { return tovel::bench::run(tovel::bench::parse(argc, argv)); }
