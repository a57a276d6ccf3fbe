#pragma once
// Start-up and exit steps shared by the window and the bridge.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tovel/core/plugin.hpp"
#include "tovel/shell/application.hpp"
#include "tovel/shell/assets.hpp"

namespace tovel::app {

// Steps 1 and 2: the data folder (fatal on failure) and launcher_profiles.json.
void prepare();

// The fixed description the shell starts from: the embedded interface with its policy.
struct AppContext {
  std::shared_ptr<const shell::EmbeddedAssets> assets;
};

struct BuiltApplication {
  std::unique_ptr<shell::Application> app;
  AppContext context;
};

// Registers the plugins in their fixed order (then the shell's own command
// sets), builds the application context on a thread with an 8 MiB stack, and
// runs the plugins' set-up steps.
BuiltApplication build_application();

enum class Frontend { Window, Bridge };

// The set-up hook: the start-up lines, then, for the window, "Main window
// loaded" and the URL scheme's registration with the desktop (in the
// background; a failure is logged).
void setup_app(shell::Application& app, Frontend frontend);

// A second start handed its arguments over: deep links go to the page, and the
// window comes to the front. Without a window this is logged, not fatal.
void focus_main_window(core::AppHandle& app, std::vector<std::string> args, std::string cwd);

// Run events: removes the temporary folder at exit (silently the second time).
void handle_run_event(shell::Application& app, core::RunEvent event);

// An installed update ends the launcher the way SIGTERM does, so every exit step runs first.
void arrange_relaunch(shell::Application& app);
// Once the exit steps have run and the single-instance name is given up: puts
// the installed build in this process's place with `args`. Returns when no
// update asked for it, or when starting it failed (logged).
void relaunch_if_updated(shell::Application& app, const std::vector<std::string>& args);

// Browser tests run the self-update against a loopback service. With the
// variable TOVEL_BRIDGE_UPDATE_TEST naming a folder, the update service is
// trusted through the authority `ca.pem` of that folder alone, packages are
// checked against its `release-key.pub`, and an update replaces and starts its
// `tovel-launcher` instead of this program. Only the bridge calls this: the
// window players start never reads the variable, so nothing in a player's
// environment can change whom their launcher trusts.
void use_test_update_service(shell::Application& app);

// Runs `fn` on a new thread with an 8 MiB stack and waits for it.
void run_with_big_stack(const std::function<void()>& fn);

}  // namespace tovel::app
