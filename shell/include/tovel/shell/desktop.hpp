#pragma once
// The desktop components the interface calls, and the shell's own command
// sets: dialogs, the opener, the clipboard, single instance, and `app`,
// `event`, `window` and `webview`. They share one Desktop state: the window
// (once it exists), the local-file scope and the pages' event subscriptions.
// Without a window (the browser bridge) the window, dialog and clipboard
// commands answer an error; the opener and events work either way.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tovel/core/plugin.hpp"
#include "tovel/shell/local_files.hpp"
#include "tovel/shell/window.hpp"

namespace tovel::shell {

struct Desktop {
  std::shared_ptr<LocalScope> scope = std::make_shared<LocalScope>();
  std::shared_ptr<EventListeners> listeners = std::make_shared<EventListeners>();
  std::atomic<MainWindow*> window{nullptr};
};

// The Desktop of an application (registered by the first of these plugins to be set up).
std::shared_ptr<Desktop> desktop_of(core::AppHandle& app);

struct AppIdentity {
  std::string name;
  std::string identifier;
  std::string version;
};

core::Plugin make_dialog_plugin();
core::Plugin make_opener_plugin();
core::Plugin make_clipboard_plugin();

// Called on the main thread with a second start's arguments and working folder.
using SecondStartFn = std::function<void(core::AppHandle&, std::vector<std::string> args, std::string cwd)>;
core::Plugin make_single_instance_plugin(SecondStartFn callback);
// The callback the single-instance component was built with, for the application's second starts.
SecondStartFn second_start_callback(core::AppHandle& app);

// `app`, `event`, `window` and `webview`: the shell's own commands.
std::vector<core::Plugin> make_shell_plugins(AppIdentity identity);

}  // namespace tovel::shell
