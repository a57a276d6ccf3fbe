// Tovel Launcher: a launcher for Minecraft: Java Edition.
//
//   tovel-launcher [tovel-launcher://...]  the launcher's window
//   tovel-launcher --bridge [--port N]     the same back end for a browser, on 127.0.0.1
//   tovel-launcher --gallery               the window on the widget gallery (builds with TOVEL_UI_GALLERY)

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "identity.hpp"
#include "startup.hpp"
#include "tovel/core/log.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/shell/automation.hpp"
#include "tovel/shell/bridge.hpp"
#include "tovel/shell/deep_link.hpp"
#include "tovel/shell/desktop.hpp"
#include "tovel/shell/single_instance.hpp"
#include "tovel/shell/web_view_environment.hpp"
#include "tovel/shell/window.hpp"

namespace {

using tovel::core::RunEvent;

#ifdef TOVEL_AUTOMATION_BUILD
constexpr bool kAutomationCompiledIn = true;
#else
constexpr bool kAutomationCompiledIn = false;
#endif

struct Options {
  bool bridge = false;
  bool gallery = false;
  std::uint16_t port = 0;
  std::string problem;  // a bridge option that cannot be used
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--bridge") {
      o.bridge = true;
#ifdef TOVEL_UI_GALLERY
    } else if (a == "--gallery") {
      o.gallery = true;
#endif
    } else if (a == "--port") {
      std::string_view value = i + 1 < argc ? argv[++i] : "";
      unsigned port = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || port > 65535) {
        o.problem = fmt::format("--port needs a number from 0 to 65535, not \"{}\"", value);
      } else {
        o.port = static_cast<std::uint16_t>(port);
      }
    }
  }
  return o;
}

int run_bridge(const Options& options, const std::vector<std::string>& args) {
  // SIGTERM and SIGINT are taken by the main thread alone, so they are blocked
  // before any other thread exists and every thread inherits that.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tovel::app::prepare();
  auto built = tovel::app::build_application();
  auto& app = *built.app;
  tovel::app::arrange_relaunch(app);
  tovel::app::use_test_update_service(app);
  tovel::app::setup_app(app, tovel::app::Frontend::Bridge);

  const char* fixed = std::getenv("TOVEL_BRIDGE_TOKEN");
  std::string token = fixed && *fixed ? fixed : tovel::shell::random_token();
  auto assets = built.context.assets;
  tovel::shell::AssetSource source = [assets](const std::string& path) -> std::optional<tovel::shell::Asset> {
    auto a = assets->get(path);
    if (!a) return std::nullopt;
    return tovel::shell::Asset{std::move(a->content_type), std::move(a->body), std::move(a->content_security_policy)};
  };
  std::unique_ptr<tovel::shell::Bridge> bridge;
  try {
    bridge =
        std::make_unique<tovel::shell::Bridge>(app, token, options.port, source, tovel::shell::desktop_of(app)->scope);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fputs(fmt::format("Bridge listening on http://127.0.0.1:{}/ token={}\n"
                         "Open http://127.0.0.1:{}/#token={} in a browser for the interface\n",
                         bridge->port(), token, bridge->port(), token)
                 .c_str(),
             stdout);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  tovel::app::handle_run_event(app, RunEvent::ExitRequested);
  tovel::app::handle_run_event(app, RunEvent::Exit);
  bridge->stop();
  std::fflush(stdout);
  tovel::app::relaunch_if_updated(app, args);
  // Command threads may still be running; nothing of theirs must outlive the exit steps.
  std::_Exit(0);
}

int run_window(int argc, char** argv, const Options& options) {
  tovel::shell::prepare_web_view_environment();
  // Settled before any thread exists and before WebKit reads its inspector variables.
  auto automation =
      tovel::shell::choose_automation(kAutomationCompiledIn, [](const char* name) { return std::getenv(name); });
  tovel::shell::settle_inspector_environment(automation);
  std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // Decided before anything else: a second start hands its arguments over and
  // ends without a temporary folder of its own or a rewritten profile file.
  auto instance = tovel::shell::SingleInstance::start(std::string(tovel::app::kIdentifier), args, cwd);
  if (instance->role() == tovel::shell::SingleInstance::Role::Secondary) {
    if (!instance->problem().empty()) {
      std::fprintf(stderr, "%s\n", instance->problem().c_str());
      return 1;
    }
    return 0;
  }

  tovel::app::prepare();
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("Failed to setup app: cannot open the display\n", stderr);
    std::abort();
  }
  auto built = tovel::app::build_application();
  auto& app = *built.app;
  tovel::app::arrange_relaunch(app);
  if (instance->role() == tovel::shell::SingleInstance::Role::Alone) {
    tovel::log::warn("tovel_launcher", "Other starts of the launcher cannot be detected: {}", instance->problem());
  }
  auto desktop = tovel::shell::desktop_of(app);
  std::unique_ptr<tovel::shell::MainWindow> window;
  bool exiting = false;
  auto request_exit = [&] {
    if (exiting) return;
    exiting = true;
    tovel::app::handle_run_event(app, RunEvent::ExitRequested);
    desktop->window = nullptr;
    gtk_main_quit();
  };

  struct ReadyState {
    std::function<void()> fn;
  } ready{[&] {
    tovel::shell::WindowOptions window_options;
    if (options.gallery) window_options.url = std::string(tovel::shell::kAppOrigin) + "/gallery.html";
    window_options.automation = automation.allowed;
    window_options.media_folder = tovel::folder::data_location().music;
    window = std::make_unique<tovel::shell::MainWindow>(app, built.context.assets, desktop->scope, desktop->listeners,
                                                        window_options);
    window->on_close(request_exit);
    desktop->window = window.get();
    tovel::app::setup_app(app, tovel::app::Frontend::Window);
    if (automation.allowed) {
      tovel::log::warn("tovel_launcher", "Automation is on: the WebDriver at {} may drive the window",
                       automation.driver);
    } else if (!automation.refusal.empty()) {
      tovel::log::warn("tovel_launcher", "Automation was asked for and is off: {}", automation.refusal);
    }
    // A link the launcher was started with is the current one from the start; the page asks for it
    // once it has loaded, which is later on this thread.
    if (auto links = app.try_state<std::shared_ptr<tovel::shell::DeepLinks>>()) (*links)->receive(app, args, false);
    tovel::app::handle_run_event(app, RunEvent::Ready);
    auto second_start = tovel::shell::second_start_callback(app);
    instance->on_second_start([&app, second_start](std::vector<std::string> a, std::string dir) {
      if (second_start) second_start(app, std::move(a), std::move(dir));
    });
  }};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        static_cast<ReadyState*>(data)->fn();
        return G_SOURCE_REMOVE;
      },
      &ready, nullptr);

  // SIGTERM and SIGINT close the window the way the player does.
  struct SignalState {
    std::function<void()> fn;
  } on_signal{[&] {
    if (window && desktop->window.load()) {
      window->close();
    } else {
      request_exit();
    }
  }};
  for (int sig : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        sig,
        [](gpointer data) -> gboolean {
          static_cast<SignalState*>(data)->fn();
          return G_SOURCE_CONTINUE;
        },
        &on_signal);
  }

  gtk_main();
  tovel::app::handle_run_event(app, RunEvent::Exit);
  std::fflush(stdout);
  // The new build must find the name free, or it would hand itself over to this ending process.
  instance->release();
  tovel::app::relaunch_if_updated(app, {args.front()});
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  if (options.bridge && !options.problem.empty()) {
    std::fprintf(stderr, "%s\n", options.problem.c_str());
    return 2;
  }
  if (options.bridge) return run_bridge(options, std::vector<std::string>(argv, argv + argc));
  return run_window(argc, argv, options);
}
