// Install benchmark: the install task fetching the fake 1.20.4 universe
// (manifest, version JSON, client, libraries, asset index and objects: 3,857
// files, about 258 MiB) from nginx on loopback, beside curl fetching the same
// files from the same server in the same run: curl with as many transfers in
// flight as the install (`--parallel-max N`) and with 8. Every file is checked
// by the install; curl checks nothing and leaves its files unwritten in the
// page cache.
//
// The files are the fake vendor's (testing/fake_vendor.hpp), written into a
// folder that nginx serves (bench/support/nginx_server.hpp: Debian packages
// nginx and libnginx-mod-http-echo). At latency 0 curl also fetches them from
// the fake vendor itself, to show what that server costs. A latency is added
// by the server to every request, without making requests wait in turn.
//
//   install_bench [--repeat N] [--latency-ms N ...] [--connections N] [--client-cores N] [--install-only 1]
//   [--other PATH]
//   install_bench --serve            (the fake vendor's process: prints its address, serves until stdin closes)
//
// The install runs in a process of its own (install_once beside this program).
// --other PATH: install_once built from another revision (bench/install/install_once.cpp
// builds in older trees too), timed cold in the same run: "other" and "÷other".
// --connections: the player's `max_connections` for the install and curl's
// --parallel-max beside it (default 100). --client-cores N: the install and
// curl run on the last N cores this process may use and the servers on the
// others, as on an N-core machine downloading from elsewhere.
// --install-only 1: only the install's rounds, for a profiler.
//
// "+sync" is curl with N in flight followed by a sync of the file system, the
// time to the same durability as the install's.
// "cpu s" is user and system time of the install's process and of curl.
// "conns" is the connections nginx accepted for the install.
// Every side starts from the same file-system state: a sync before it, and a
// folder of its own that no earlier side used. Nothing is removed until the
// program ends: on a file system without a journal a new file's inode is
// found by a scan that steps over every inode freed in the last minute, so a
// side that ran after others' removals paid for them, and which side paid
// more depended on where their folders fell, not on the side.
// Runs alternate between the install and curl N going first, and both
// orders' ratios are printed.
// Files go under $TMPDIR (or /tmp) and are removed at the end.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "nginx_server.hpp"
#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/install/install_task.hpp"
#include "tovel/testing/fake_vendor.hpp"
#include "tovel/testing/temp_root.hpp"

extern char** environ;

namespace tovel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 1 client + 52 libraries of this machine + 3,803 asset objects + the index = 3,857 files, about 258 MiB.
testing::VendorFileSizes universe_sizes() {
  testing::VendorFileSizes s;
  s.asset_objects = 3803;
  s.asset_bytes = 56 * 1024;
  s.library_bytes = 600 * 1024;
  s.client_bytes = 24'445'539;
  return s;
}

std::string data(const std::string& name) { return core::read_file(fs::path(TOVEL_INSTALL_DATA) / name).value(); }

std::unique_ptr<testing::FakeVendor> vendor(std::string address = {}) {
  return std::make_unique<testing::FakeVendor>(data("version_manifest_v2.json"),
                                               std::map<std::string, std::string>{{"1.20.4", data("1.20.4.json")}},
                                               universe_sizes(), std::move(address));
}

int serve() {
  auto v = vendor();
  std::printf("%s\n", v->base_url().c_str());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

// The fake vendor in a process of its own, so its CPU is not the install's.
struct FakeVendorProcess {
  pid_t pid = -1;
  int to_child = -1;
  std::string base;

  FakeVendorProcess(const char* self, const std::string& cpus) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<const char*> argv;
    if (!cpus.empty()) argv = {"taskset", "-c", cpus.c_str()};
    argv.insert(argv.end(), {self, "--serve", nullptr});
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') base += c;
    ::close(out[0]);
  }
  ~FakeVendorProcess() {
    ::close(to_child);
    int status;
    ::waitpid(pid, &status, 0);
  }
};

install::VendorHosts hosts_at(const std::string& base) {
  return {base + "/mc/game/version_manifest_v2.json", base + "/data", base + "/assets"};
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

double cpu_seconds(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// One install by `program` (install_once, of this tree or another), in a
// process of its own; its wall and CPU time as it measured them.
Timing install_once(const std::string& program, const fs::path& root, const std::string& base,
                    std::uint64_t connections) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const auto root_arg = root.string();
  const auto n = std::to_string(connections);
  const char* argv[] = {program.c_str(), root_arg.c_str(), base.c_str(), n.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(1);
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Timing t;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lf %lf", &t.wall, &t.cpu) != 2) {
    std::fprintf(stderr, "install by %s failed\n", program.c_str());
    std::exit(1);
  }
  return t;
}

// The files the install task downloads, as (address, path below the root).
std::vector<std::pair<std::string, std::string>> download_list(const fs::path& scratch, const std::string& base) {
  const auto hosts = hosts_at(base);
  auto dirs = install::game_directories(scratch);
  auto manifest = install::fetch_version_manifest(hosts).value();
  auto entry = *std::ranges::find(manifest.versions, "1.20.4", &install::VersionInfo::id);
  auto version = install::fetch_version_json(entry, dirs).value();
  std::vector<download::DownloadTask> tasks{install::client_download_task(version, dirs, hosts).value()};
  auto libraries = install::library_download_tasks(dirs, version.libraries);
  auto assets = install::asset_download_tasks(dirs, *version.asset_index, hosts).value();
  tasks.insert(tasks.end(), libraries.begin(), libraries.end());
  tasks.insert(tasks.end(), assets.begin(), assets.end());
  std::vector<std::pair<std::string, std::string>> list;
  std::set<fs::path> seen;
  for (const auto& t : tasks) {
    if (seen.insert(t.file).second) list.emplace_back(t.url, t.file.lexically_relative(scratch).string());
  }
  return list;
}

// The same list, its addresses on another server.
std::vector<std::pair<std::string, std::string>> moved(std::vector<std::pair<std::string, std::string>> list,
                                                       const std::string& from, const std::string& to) {
  for (auto& [url, _] : list) url = to + url.substr(from.size());
  return list;
}

// `synced`: also the time one sync of the file system then takes to make
// curl's files as durable as the install's. The files stay: the caller clears
// them as the end of this side's round.
Timing curl_once(const std::vector<std::pair<std::string, std::string>>& list, const fs::path& out,
                 const fs::path& config, std::uint64_t in_flight, double* synced = nullptr) {
  {
    std::ofstream cfg(config);
    for (const auto& [url, file] : list)
      cfg << "url = \"" << url << "\"\noutput = \"" << (out / file).string() << "\"\n";
  }
  auto config_arg = config.string();
  auto parallel = std::to_string(in_flight);
  const char* argv[] = {"curl",   "--parallel",    "--parallel-max", parallel.c_str(),   "--no-progress-meter",
                        "--fail", "--create-dirs", "--config",       config_arg.c_str(), nullptr};
  auto t0 = Clock::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  int spawned = ::posix_spawnp(&pid, "curl", &quiet, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start curl\n");
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Timing t{std::chrono::duration<double>(Clock::now() - t0).count(), cpu_seconds(usage)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  if (synced) {
    int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
    *synced = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  return t;
}

// A folder no side has written to yet, for the next side.
class SideFolders {
 public:
  explicit SideFolders(fs::path under) : under_(std::move(under)) {}
  fs::path next() { return under_ / std::to_string(count_++); }

 private:
  fs::path under_;
  int count_ = 0;
};

// Splits the cores this process may use: the last `n` for it (and the
// programs it starts from now on), the others, as a `taskset -c` list, for
// the servers. The last, because on a shared machine the highest-numbered
// cores are the ones kept free for benchmarks. No split when `n` is 0.
std::string keep_servers_apart(unsigned n) {
  if (n == 0) return {};
  cpu_set_t all, client;
  CPU_ZERO(&all);
  CPU_ZERO(&client);
  if (::sched_getaffinity(0, sizeof all, &all) != 0) return {};
  std::string rest;
  unsigned taken = 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    if (taken++ < n)
      CPU_SET(cpu, &client);
    else
      rest = std::to_string(cpu) + (rest.empty() ? "" : ",") + rest;
  }
  if (rest.empty()) {
    std::fprintf(stderr, "--client-cores %u leaves no core for the servers\n", n);
    std::exit(2);
  }
  if (::sched_setaffinity(0, sizeof client, &client) != 0) {
    std::perror("sched_setaffinity");
    std::exit(2);
  }
  return rest;
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

struct Options {
  int repeat = 3;
  std::vector<int> latencies;
  std::uint64_t connections = 100;
  unsigned client_cores = 0;
  bool install_only = false;  // for a profiler: no curl, no fake vendor
  std::string engine;         // this tree's install_once
  std::string other;          // another tree's install_once; none when empty
};

// The sides of one run in the order they run. Runs alternate between the
// install first and curl first (curl with as many in flight as the install,
// the pair compared), the other engine between them so that it too swaps
// places with the install; the slow curl with 8 in flight and the one from the
// fake vendor follow either way.
enum class Order { InstallFirst, CurlFirst };

const char* order_name(Order o) { return o == Order::InstallFirst ? "inst>curl" : "curl>inst"; }

struct Row {
  Order order;
  double ratio_n;       // install over curl with N in flight
  double ratio_synced;  // install over curl N followed by a sync
  double ratio_8;       // install over curl with 8 in flight
  double ratio_other;   // install over the other engine's; 0 without one
};

void print_orders(const std::vector<Row>& rows, const std::string& n) {
  for (Order o : {Order::InstallFirst, Order::CurlFirst}) {
    double lo_n = 1e9, hi_n = 0, lo_s = 1e9, hi_s = 0, lo_8 = 1e9, hi_8 = 0, lo_o = 1e9, hi_o = 0;
    int count = 0;
    for (const auto& r : rows) {
      if (r.order != o) continue;
      ++count;
      lo_n = std::min(lo_n, r.ratio_n);
      hi_n = std::max(hi_n, r.ratio_n);
      lo_s = std::min(lo_s, r.ratio_synced);
      hi_s = std::max(hi_s, r.ratio_synced);
      lo_8 = std::min(lo_8, r.ratio_8);
      hi_8 = std::max(hi_8, r.ratio_8);
      lo_o = std::min(lo_o, r.ratio_other);
      hi_o = std::max(hi_o, r.ratio_other);
    }
    if (count == 0) continue;
    std::printf("#   %s, %d run%s: install ÷ curl %s %.2f–%.2f, ÷ curl %s+sync %.2f–%.2f, ÷ curl 8 %.2f–%.2f",
                order_name(o), count, count == 1 ? "" : "s", n.c_str(), lo_n, hi_n, n.c_str(), lo_s, hi_s, lo_8, hi_8);
    if (hi_o > 0) std::printf(", ÷ other %.2f–%.2f", lo_o, hi_o);
    std::printf("\n");
  }
}

int run(const char* self, const Options& o) {
  log::set_outputs({});
  testing::TempDir tmp;
  const int port = NginxServer::free_port();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const auto www = tmp.path() / "www";
  vendor(base)->write_files(www);
  const std::string server_cpus = keep_servers_apart(o.client_cores);
  const std::string n = std::to_string(o.connections);

  std::printf("install benchmark: %u cores for the install and curl%s; %llu in flight (max_connections)\n",
              usable_cores(), server_cpus.empty() ? " (shared with the servers)" : ", servers on others",
              static_cast<unsigned long long>(o.connections));
  std::printf(
      "# each side (the cold install then the install with everything present; each curl) starts after a sync\n"
      "# in a folder no side wrote to before (nothing is removed until the end), so every side starts from the\n"
      "# same file-system state; an unmeasured curl %s pass comes first at each latency. Runs\n"
      "# alternate the order: inst>curl runs the install, then curl %s; curl>inst the reverse; curl 8 and\n"
      "# curl 8 from the fake vendor follow. Ratios for each order are summed up after each latency.\n",
      n.c_str(), n.c_str());
  if (!o.other.empty())
    std::printf("# other: %s, cold, between the install and curl %s in either order\n", o.other.c_str(), n.c_str());
  std::printf("%-8s %-3s %-9s %10s %8s %8s %8s %8s %8s %8s %6s %9s %8s %9s %9s %9s\n", "latency", "run", "order",
              "curl8 fake", "curl 8", ("curl " + n).c_str(), "+sync", "install", "cpu s", "curl cpu", "conns",
              "present", "other", ("÷curl " + n).c_str(), "÷curl 8", "÷other");
  bool sized = false;
  for (int latency : o.latencies) {
    NginxOptions options;
    options.root = www;
    options.http_port = port;
    options.latency = std::chrono::milliseconds(latency);
    options.cpus = server_cpus;
    NginxServer server(options);
    std::unique_ptr<FakeVendorProcess> fake;
    if (latency == 0 && !o.install_only) fake = std::make_unique<FakeVendorProcess>(self, server_cpus);
    auto list = download_list(tmp.path() / "scratch", base);
    std::printf("# %zu files; latency %d ms per request\n", list.size(), latency);
    const auto cfg = tmp.path() / "curl.cfg";
    SideFolders sides(tmp.path() / ("sides-" + std::to_string(latency)));
    if (!o.install_only) {
      ::sync();
      curl_once(list, sides.next(), cfg, o.connections);
    }
    std::vector<Row> rows;
    for (int i = 0; i < o.repeat; ++i) {
      const Order order = i % 2 == 0 ? Order::InstallFirst : Order::CurlFirst;
      Timing fake8, curl8, curln, cold, present, other;
      double curln_synced = 0;
      std::uint64_t conns = 0;
      auto install_side = [&] {
        ::sync();
        auto before = server.counters();
        const auto root = sides.next();
        cold = install_once(o.engine, root, base, o.connections);
        conns = server.counters().connections - before.connections;
        present = install_once(o.engine, root, base, o.connections);
        if (!sized) {
          sized = true;
          std::uint64_t bytes = 0;
          for (const auto& [_, file] : list) bytes += fs::file_size(root / file);
          std::printf("# %.1f MiB\n", bytes / 1048576.0);
        }
      };
      auto curl_n_side = [&] {
        ::sync();
        curln = curl_once(list, sides.next(), cfg, o.connections, &curln_synced);
      };
      auto other_side = [&] {
        if (o.other.empty()) return;
        ::sync();
        other = install_once(o.other, sides.next(), base, o.connections);
      };
      if (o.install_only) {
        install_side();
        other_side();
        std::printf("%-8s %-3d install %8.3f s, cpu %.3f s, present %.3f s; other %.3f s, cpu %.3f s\n",
                    (std::to_string(latency) + " ms").c_str(), i + 1, cold.wall, cold.cpu, present.wall, other.wall,
                    other.cpu);
        continue;
      }
      if (order == Order::InstallFirst) {
        install_side();
        other_side();
        curl_n_side();
      } else {
        curl_n_side();
        other_side();
        install_side();
      }
      ::sync();
      curl8 = curl_once(list, sides.next(), cfg, 8);
      if (fake) {
        ::sync();
        fake8 = curl_once(moved(list, base, fake->base), sides.next(), cfg, 8);
      }
      const double ratio_other = other.wall > 0 ? cold.wall / other.wall : 0;
      rows.push_back({order, cold.wall / curln.wall, cold.wall / curln_synced, cold.wall / curl8.wall, ratio_other});
      char fake_text[16] = "-", other_text[16] = "-", ratio_other_text[16] = "-";
      if (fake) std::snprintf(fake_text, sizeof fake_text, "%.3f", fake8.wall);
      if (ratio_other > 0) {
        std::snprintf(other_text, sizeof other_text, "%.3f", other.wall);
        std::snprintf(ratio_other_text, sizeof ratio_other_text, "%.2f", ratio_other);
      }
      std::printf("%-8s %-3d %-9s %10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %6llu %9.3f %8s %9.2f %9.2f %9s\n",
                  (std::to_string(latency) + " ms").c_str(), i + 1, order_name(order), fake_text, curl8.wall,
                  curln.wall, curln_synced, cold.wall, cold.cpu, curln.cpu, static_cast<unsigned long long>(conns),
                  present.wall, other_text, cold.wall / curln.wall, cold.wall / curl8.wall, ratio_other_text);
      std::fflush(stdout);
    }
    print_orders(rows, n);
  }
  return 0;
}

}  // namespace
}  // namespace tovel::bench

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--serve") return tovel::bench::serve();
  tovel::bench::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--repeat")
      o.repeat = std::atoi(argv[i + 1]);
    else if (a == "--latency-ms")
      o.latencies.push_back(std::atoi(argv[i + 1]));
    else if (a == "--connections")
      o.connections = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--client-cores")
      o.client_cores = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (a == "--install-only")
      o.install_only = std::string(argv[i + 1]) == "1";
    else if (a == "--other")
      o.other = std::filesystem::absolute(argv[i + 1]).string();
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (o.latencies.empty()) o.latencies = {0, 20, 50};
  auto self = std::filesystem::canonical("/proc/self/exe").string();
  o.engine = (std::filesystem::path(self).parent_path() / "install_once").string();
  return tovel::bench::run(self.c_str(), o);
}
