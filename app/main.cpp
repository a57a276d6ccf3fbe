// Tovel Launcher: a launcher for Minecraft: Java Edition.
//
//   tovel-launcher                    the launcher's window
//   tovel-launcher --bridge [--port N]  the same back end for a browser, on 127.0.0.1

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "startup.hpp"
#include "tovel/shell/bridge.hpp"

namespace {

struct Options {
  bool bridge = false;
  std::uint16_t port = 0;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bridge") {
      o.bridge = true;
    } else if (a == "--port" && i + 1 < argc) {
      o.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    }
  }
  return o;
}

int run_bridge(const Options& options) {
  // SIGTERM and SIGINT are taken by the main thread alone, so they are blocked
  // before any other thread exists and every thread inherits that.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tovel::app::prepare();
  auto app = tovel::app::build_application();
  tovel::app::setup_app();

  const char* fixed = std::getenv("TOVEL_BRIDGE_TOKEN");
  std::string token = fixed && *fixed ? fixed : tovel::shell::random_token();
  std::unique_ptr<tovel::shell::Bridge> bridge;
  try {
    bridge = std::make_unique<tovel::shell::Bridge>(*app, token, options.port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fputs(fmt::format("Bridge listening on http://127.0.0.1:{}/ token={}\n", bridge->port(), token).c_str(),
             stdout);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  tovel::app::handle_run_event(*app, tovel::core::RunEvent::ExitRequested);
  tovel::app::handle_run_event(*app, tovel::core::RunEvent::Exit);
  bridge->stop();
  std::fflush(stdout);
  // Command threads may still be running; nothing of theirs must outlive the exit steps.
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  // Until the window is part of the build, the launcher runs as the bridge.
  return run_bridge(options);
}
