// One install of the fake 1.20.4 universe from a server already running, in a
// process of its own: install_bench runs it for the install it times, and
// `--other` runs the same program built from another revision of the launcher,
// so two engines meet the same server and files in one run. It uses only what
// the install task has offered for long, so it builds unchanged in older trees.
//
//   install_once ROOT BASE CONNECTIONS
//
// ROOT: the data folder (created); BASE: the server's address; CONNECTIONS:
// the player's `max_connections`. Prints "<wall s> <cpu s>" of the install
// alone (start-up and exit left out); exits 1 when the install fails.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tovel/core/log.hpp"
#include "tovel/install/install_task.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovel;

install::InstallEnvironment environment(const fs::path& root, const std::string& base) {
  install::InstallEnvironment env;
  env.data_root = root;
  env.instances = root / "instances";
  env.hosts = {base + "/mc/game/version_manifest_v2.json", base + "/data", base + "/assets"};
  env.java.install_runtime = [](const install::JavaRuntimeRequest&) -> std::expected<void, install::InstallError> {
    return {};
  };
  env.java.resolve = [](const install::JavaQuery&) -> std::expected<fs::path, install::InstallError> {
    return fs::path();
  };
  env.loaders = install::unavailable_loader_installer();
  env.system_language = [] { return std::string("en_us"); };
  return env;
}

double cpu_seconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: install_once ROOT BASE CONNECTIONS\n");
    return 2;
  }
  log::set_outputs({});
  const fs::path root = argv[1];
  fs::create_directories(root / "instances" / "bench");
  config::Config config;
  config.prefer_mojang_java = false;
  config.download.max_connections = std::strtoull(argv[3], nullptr, 10);
  instance::Instance instance;
  instance.id = "bench";
  instance.config.name = "bench";
  instance.config.runtime.minecraft = "1.20.4";
  auto current = std::make_shared<install::CurrentEvent>();
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  auto done = install::run_install_task(config, instance, current, environment(root, argv[2]));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!done) {
    std::fprintf(stderr, "install failed: %s\n", done.error().display().c_str());
    return 1;
  }
  std::printf("%.6f %.6f\n", wall, cpu_seconds() - cpu0);
  return 0;
}
