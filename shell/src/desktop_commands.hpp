#pragma once
// What the shell's command sets share: their error answers and running a
// command against the window on the main thread. Each set lives in its own
// <name>_plugin.cpp.

#include <expected>
#include <string>

#include "tovel/core/command_body.hpp"
#include "tovel/core/shell_error.hpp"
#include "tovel/shell/desktop.hpp"
#include "tovel/shell/main_thread.hpp"

namespace tovel::shell::detail {

using core::ShellError;
using ShellErrorKind = core::ShellErrorKind;

// The shell's own errors reach the page as their sentence.
inline std::unexpected<core::OJson> fail(ShellErrorKind kind) { return core::reject(ShellError::of(kind)); }
inline std::unexpected<core::OJson> fail(ShellErrorKind kind, std::string text) {
  return core::reject(ShellError::with(kind, std::move(text)));
}

// "<command> is not supported on this platform".
core::CommandOutcome unsupported(core::Invocation& inv);

// Runs `fn` with the window on the main thread; an error when there is none
// (the bridge, or after closing) or when the call names another window.
template <class F>
core::CommandOutcome with_window(core::Invocation& inv, F fn) {
  auto desktop = desktop_of(inv.app());
  auto label = inv.arg<std::optional<std::string>>("label");
  if (label && *label && **label != "main") return fail(ShellErrorKind::WindowNotFound);
  if (!desktop->window.load()) return fail(ShellErrorKind::WindowNotFound);
  return call_on_main([&]() -> core::CommandOutcome {
    MainWindow* w = desktop->window.load();
    if (!w || !w->gtk_window()) return fail(ShellErrorKind::WindowNotFound);
    return fn(*w);
  });
}

// Opens `uri` in the desktop's handler for it (the browser, the file
// manager). The handler is a child like any other: it gets none of the
// launcher's own variables.
std::expected<void, std::string> open_in_handler(const std::string& uri);

inline core::OJson size_json(int w, int h) { return core::OJson{{"width", w}, {"height", h}}; }
inline core::OJson position_json(int x, int y) { return core::OJson{{"x", x}, {"y", y}}; }
// The window's scale factor (device pixels per logical pixel).
int scale_of(MainWindow& w);

core::Plugin make_app_plugin(AppIdentity identity);
core::Plugin make_event_plugin();
core::Plugin make_window_plugin();
core::Plugin make_webview_plugin();

}  // namespace tovel::shell::detail
