#pragma once
// Start-up and exit steps shared by the window and the bridge.

#include <functional>
#include <memory>

#include "tovel/core/plugin.hpp"
#include "tovel/shell/application.hpp"

namespace tovel::app {

// Steps 1 and 2: the data folder (fatal on failure) and launcher_profiles.json.
void prepare();

// Registers the plugins in their fixed order, builds the application context on
// a thread with an 8 MiB stack, and runs the plugins' set-up steps.
std::unique_ptr<shell::Application> build_application();

// The set-up hook: the three start-up lines.
void setup_app();

// Run events: removes the temporary folder at exit (silently the second time).
void handle_run_event(shell::Application& app, core::RunEvent event);

// Runs `fn` on a new thread with an 8 MiB stack and waits for it.
void run_with_big_stack(const std::function<void()>& fn);

}  // namespace tovel::app
