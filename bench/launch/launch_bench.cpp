// Time from the start of a launch job to the start of the game's process for a
// version the size of 1.20.4 (3,857 files: 3,771 asset objects, 85 libraries
// and the client jar), all present and intact:
//  - fresh markers: nothing is read or hashed but the version JSON;
//  - stale markers: every asset and library is hashed again.
// The "Java" is /bin/true and the wait for the window is zero, so the figure
// is the launcher's own work up to the spawn.

#include <benchmark/benchmark.h>

#include <random>

#include "tovel/core/atomic_file.hpp"
#include "tovel/core/json.hpp"
#include "tovel/download/engine.hpp"
#include "tovel/hash/digest.hpp"
#include "tovel/launch/launch_task.hpp"
#include "tovel/testing/temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovel;

constexpr int kAssets = 3771;
constexpr int kLibraries = 85;

std::string sha1(std::string_view bytes) {
  hash::Hasher h(download::Checksum::Algorithm::Sha1);
  h.update(bytes);
  return h.finish_hex();
}

// A complete data folder plus the config, instance and environment that launch_task takes. The
// asset_tasks lambda captures this, so the object must stay at one address once built.
struct Universe {
  testing::TempDir dir;
  // Initialised from dir, so it has to be declared after it.
  fs::path root = dir.path() / "data";
  std::vector<download::DownloadTask> assets;
  config::Config config;
  instance::Instance instance;
  launch::LaunchEnvironment env;

  Universe() {
    // The fixed seed gives the same bytes, and so the same hashes and paths, on every run. Each
    // call to blob continues the one sequence, which keeps the bodies different from each other.
    std::mt19937 rng(7);
    auto blob = [&](std::size_t size) {
      std::string s(size, '\0');
      for (auto& c : s) c = static_cast<char>(rng());
      return s;
    };
    auto dirs = version::game_directories(root);
    // Asset objects: mostly small, a few large, about 50 MB in all.
    for (int i = 0; i < kAssets; ++i) {
      // Every hundredth asset is 600,000 bytes; the rest step from 6,000 to 14,000 by i % 17.
      // Asset 16 gets 6,000 + 16 * 500 = 14,000 bytes, and asset 17 drops back to 6,000.
      auto body = blob(i % 100 == 0 ? 600'000 : 6'000 + (i % 17) * 500);
      auto hash = sha1(body);
      // Objects are filed under the first two hex digits of their own SHA-1, the layout Minecraft
      // uses for assets.
      auto file = dirs.assets / "objects" / hash.substr(0, 2) / hash;
      fs::create_directories(file.parent_path());
      (void)core::write_file_atomic(file, body);
      // Size and checksum are taken from the body just written, so the file on disk satisfies its
      // task. The URL is on loopback, so it names no outside server.
      assets.push_back({"http://127.0.0.1:9/" + hash, file, body.size(), download::Checksum::sha1(hash),
                        download::DownloadTaskType::Assets});
    }
    core::Json libs = core::Json::array();
    for (int i = 0; i < kLibraries; ++i) {
      auto body = blob(200'000);
      auto path = "org/bench/lib" + std::to_string(i) + "/1/lib" + std::to_string(i) + "-1.jar";
      fs::create_directories((dirs.libraries / path).parent_path());
      (void)core::write_file_atomic(dirs.libraries / path, body);
      // The path is relative to the libraries folder, where the same body was written above. The
      // sha1 entry is needed: library_tasks below dereferences it without a test.
      libs.push_back(
          {{"name", "org.bench:lib" + std::to_string(i) + ":1"},
           {"downloads",
            {{"artifact",
              {{"path", path}, {"url", "http://127.0.0.1:9/" + path}, {"sha1", sha1(body)}, {"size", body.size()}}}}}});
    }
    core::Json v{{"id", "1.20.4"},
                 {"type", "release"},
                 {"mainClass", "Game"},
                 {"assets", "12"},
                 {"minimumLauncherVersion", 21},
                 {"arguments", {{"game", {"--username", "${auth_player_name}"}}, {"jvm", {"-cp", "${classpath}"}}}},
                 {"libraries", libs}};
    fs::create_directories(dirs.versions / "1.20.4");
    (void)core::write_file_atomic(dirs.versions / "1.20.4" / "1.20.4.json", v.dump());
    (void)core::write_file_atomic(dirs.versions / "1.20.4" / "1.20.4.jar", blob(20'000'000));
    fs::create_directories(root / "instances" / "bench");

    config.current_account = account::OfflineAccount{"Steve", {}, {}};
    config.prefer_mojang_java = false;
    instance.id = "bench";
    instance.config.name = "bench";
    instance.config.runtime.minecraft = "1.20.4";

    env.data_root = root;
    env.instances = root / "instances";
    env.authlib_injector_jar = root / "authlib-injector.jar";
    env.files.logging_config = "<Configuration/>";
    // Returns a copy of the prepared list, whatever version is asked for, so a launch that calls
    // it also pays for copying 3,771 tasks.
    env.files.asset_tasks = [this](const version::GameDirectories&, const version::ResolvedVersion&, std::stop_token)
        -> std::expected<std::vector<download::DownloadTask>, launch::LaunchError> { return assets; };
    env.files.library_tasks = [](const version::GameDirectories& d, const std::vector<version::ResolvedLibrary>& l) {
      std::vector<download::DownloadTask> tasks;
      for (const auto& lib : l) {
        tasks.push_back({lib.url, d.libraries / lib.path, lib.size, download::Checksum::sha1(*lib.sha1),
                         download::DownloadTaskType::Libraries});
      }
      return tasks;
    };
    // Hands the tasks to the real download engine, so the time it takes over files already in
    // place is part of the figure.
    env.files.download_files = [](std::vector<download::DownloadTask> tasks, const config::DownloadConfig& c,
                                  const download::DownloadState& s, std::stop_token st) {
      return download::download_files(std::move(tasks), config::download_options(c), s, st);
    };
    env.resolve_java =
        [](const java_runtime::JavaRequirement&) -> std::expected<java_runtime::ResolvedJava, java_runtime::Error> {
      return java_runtime::ResolvedJava{"/bin/true", java_runtime::JavaArch::x64};
    };
    // A fixed 8 GiB (8 * 2^30 bytes), so the answer does not depend on what the machine has free.
    env.available_memory = [] { return std::uint64_t{8} << 30; };
    env.window_wait = std::chrono::milliseconds(0);
  }

  // Runs one launch with a new LaunchEvent each time. A failure marks the benchmark as failed with
  // the launch error's text, so that its time is not reported as a good result.
  void launch_once(benchmark::State& state) {
    auto pid = launch::launch_task(config, instance, std::make_shared<launch::LaunchEvent>(), env, {});
    if (!pid) state.SkipWithError(pid.error().display().c_str());
  }
};

Universe& universe() {
  // Built once, on the first call, and used by both benchmarks, so the files are generated outside
  // the timed loops.
  static Universe* u = new Universe;
  return *u;
}

// The first launch runs before the loop and is not timed. If it fails, the benchmark is already
// marked as skipped and the loop makes no passes.
void BM_LaunchFreshMarkers(benchmark::State& state) {
  auto& u = universe();
  u.launch_once(state);  // writes the markers
  for (auto _ : state) u.launch_once(state);
}

void BM_LaunchStaleMarkers(benchmark::State& state) {
  auto& u = universe();
  for (auto _ : state) {
    // Deleting the markers is kept off the clock. fs::remove just returns false for a missing
    // file, so the first pass works even when no launch has written them yet.
    state.PauseTiming();
    fs::remove(u.env.instances / "bench" / ".tovel-assets-ok");
    fs::remove(u.env.instances / "bench" / ".tovel-libraries-ok");
    state.ResumeTiming();
    u.launch_once(state);
  }
}

BENCHMARK(BM_LaunchFreshMarkers)->Unit(benchmark::kMillisecond)->UseRealTime();
// The count is fixed at five passes because each one hashes every asset and library again. Real
// time is used so that work on other threads, and waiting, are included.
BENCHMARK(BM_LaunchStaleMarkers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
