// Install benchmark: the install task fetching the fake 1.20.4 universe
// (manifest, version JSON, client, libraries, asset index and objects) from a
// loopback fake vendor in a process of its own, beside curl fetching the same
// files from the same server in the same run; cold, with everything present,
// and with added latency per request. "engine s" is the download engine alone
// on the same files without digests (the install's own steps left out).
//
//   install_bench [--repeat N] [--latency-ms N ...]
//   install_bench --serve LATENCY_MS    (the server process: prints its address, serves until stdin closes)
//
// Files go under $TMPDIR (or /tmp) and are removed at the end.

#include <fcntl.h>
#include <spawn.h>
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

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/log.hpp"
#include "tovel/download/engine.hpp"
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

int serve(int latency_ms) {
  testing::FakeVendor vendor(data("version_manifest_v2.json"), {{"1.20.4", data("1.20.4.json")}}, universe_sizes());
  vendor.set_latency(std::chrono::milliseconds(latency_ms));
  std::printf("%s\n", vendor.base_url().c_str());
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

struct Server {
  pid_t pid = -1;
  int to_child = -1;
  std::string base;

  Server(const char* self, int latency_ms) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    auto latency = std::to_string(latency_ms);
    const char* argv[] = {self, "--serve", latency.c_str(), nullptr};
    if (posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child = in[1];
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') base += c;
    ::close(out[0]);
  }
  ~Server() {
    ::close(to_child);
    int status;
    ::waitpid(pid, &status, 0);
  }
};

install::InstallEnvironment environment(const fs::path& root, const std::string& base) {
  install::InstallEnvironment env;
  env.data_root = root;
  env.instances = root / "instances";
  env.hosts = {base + "/mc/game/version_manifest_v2.json", base + "/data", base + "/assets"};
  env.java.install_runtime = [](const install::JavaRuntimeRequest&) -> std::expected<void, install::InstallError> { return {}; };
  env.java.resolve = [](const install::JavaQuery&) -> std::expected<fs::path, install::InstallError> { return fs::path(); };
  env.loaders = install::unavailable_loader_installer();
  env.system_language = [] { return std::string("en_us"); };
  return env;
}

double install_once(const fs::path& root, const std::string& base) {
  fs::create_directories(root / "instances" / "bench");
  config::Config config;
  config.prefer_mojang_java = false;
  instance::Instance instance;
  instance.id = "bench";
  instance.config.name = "bench";
  instance.config.runtime.minecraft = "1.20.4";
  auto current = std::make_shared<install::CurrentEvent>();
  auto t0 = Clock::now();
  auto done = install::run_install_task(config, instance, current, environment(root, base));
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!done) {
    std::fprintf(stderr, "install failed: %s\n", done.error().display().c_str());
    std::exit(1);
  }
  return s;
}

// The files the install task downloads, as (address, path below the root).
std::vector<std::pair<std::string, std::string>> download_list(const fs::path& scratch, const std::string& base) {
  auto env = environment(scratch, base);
  auto dirs = install::game_directories(scratch);
  auto manifest = install::fetch_version_manifest(env.hosts).value();
  auto entry = *std::ranges::find(manifest.versions, "1.20.4", &install::VersionInfo::id);
  auto version = install::fetch_version_json(entry, dirs).value();
  std::vector<download::DownloadTask> tasks{install::client_download_task(version, dirs, env.hosts).value()};
  auto libraries = install::library_download_tasks(dirs, version.libraries);
  auto assets = install::asset_download_tasks(dirs, *version.asset_index, env.hosts).value();
  tasks.insert(tasks.end(), libraries.begin(), libraries.end());
  tasks.insert(tasks.end(), assets.begin(), assets.end());
  std::vector<std::pair<std::string, std::string>> list;
  std::set<fs::path> seen;
  for (const auto& t : tasks) {
    if (seen.insert(t.file).second) list.emplace_back(t.url, t.file.lexically_relative(scratch).string());
  }
  return list;
}

// The download engine alone on the same files, without the install's metadata steps.
double engine_once(const std::vector<std::pair<std::string, std::string>>& list, const fs::path& out) {
  std::vector<download::DownloadTask> tasks;
  for (const auto& [url, file] : list) tasks.push_back({url, out / file, std::nullopt, download::Checksum::none(), download::DownloadTaskType::Unknown});
  auto t0 = Clock::now();
  auto done = download::download_files(std::move(tasks), config::DownloadConfig{}, download::DownloadState());
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!done) std::fprintf(stderr, "engine failed: %s\n", done.error().display().c_str());
  return s;
}

double curl_once(const std::vector<std::pair<std::string, std::string>>& list, const fs::path& out,
                 const fs::path& config) {
  {
    std::ofstream cfg(config);
    for (const auto& [url, file] : list) cfg << "url = \"" << url << "\"\noutput = \"" << (out / file).string() << "\"\n";
  }
  auto config_arg = config.string();
  const char* argv[] = {"curl", "--parallel", "--parallel-max", "8", "--no-progress-meter", "--fail",
                        "--create-dirs", "--config", config_arg.c_str(), nullptr};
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
  ::waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  return s;
}

int run(const char* self, int repeat, const std::vector<int>& latencies) {
  log::set_outputs({});
  std::printf("%-12s %-4s %10s %10s %10s %10s %10s\n", "latency", "run", "curl s", "install s", "ratio", "present s",
              "engine s");
  for (int latency : latencies) {
    Server server(self, latency);
    testing::TempDir tmp;
    auto list = download_list(tmp.path() / "scratch", server.base);
    std::printf("# %zu files; latency %d ms per request\n", list.size(), latency);
    for (int i = 0; i < repeat; ++i) {
      auto curl_dir = tmp.path() / ("curl" + std::to_string(i));
      auto root = tmp.path() / ("root" + std::to_string(i));
      ::sync();
      double c = curl_once(list, curl_dir, tmp.path() / "curl.cfg");
      ::sync();
      double cold = install_once(root, server.base);
      double present = install_once(root, server.base);
      auto engine_dir = tmp.path() / ("engine" + std::to_string(i));
      ::sync();
      double engine = engine_once(list, engine_dir);
      if (i == 0) {
        std::uint64_t bytes = 0;
        for (const auto& [_, file] : list) bytes += fs::file_size(root / file);
        std::printf("# %.1f MiB\n", bytes / 1048576.0);
      }
      std::printf("%-12s %-4d %10.3f %10.3f %10.2f %10.3f %10.3f\n", (std::to_string(latency) + " ms").c_str(), i + 1, c,
                  cold, cold / c, present, engine);
      std::fflush(stdout);
      fs::remove_all(curl_dir);
      fs::remove_all(root);
      fs::remove_all(engine_dir);
    }
  }
  return 0;
}

}  // namespace
}  // namespace tovel::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--serve") return tovel::bench::serve(std::atoi(argv[2]));
  int repeat = 3;
  std::vector<int> latencies;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--repeat") repeat = std::atoi(argv[i + 1]);
    if (a == "--latency-ms") latencies.push_back(std::atoi(argv[i + 1]));
  }
  if (latencies.empty()) latencies = {0, 20};
  auto self = std::filesystem::canonical("/proc/self/exe").string();
  return tovel::bench::run(self.c_str(), repeat, latencies);
}
