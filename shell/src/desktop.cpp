/*
 * Gives the command sets the Desktop kept in the app's state and builds the four plugins for app,
 * events, window and webview.
 */
#include "tovel/shell/desktop.hpp"

#include "desktop_commands.hpp"

namespace tovel::shell {

std::shared_ptr<Desktop> desktop_of(core::AppHandle& app) {
  // Comes before the lookup, so a caller need not have set the state up.
  app.manage<Desktop>();
  return app.try_state<Desktop>();
}

core::CommandOutcome detail::unsupported(core::Invocation& inv) {
  return fail(ShellErrorKind::Unsupported, inv.command());
}

std::vector<core::Plugin> make_shell_plugins(AppIdentity identity) {
  std::vector<core::Plugin> out;
  out.push_back(detail::make_app_plugin(std::move(identity)));
  out.push_back(detail::make_event_plugin());
  out.push_back(detail::make_window_plugin());
  out.push_back(detail::make_webview_plugin());
  return out;
}

}  // namespace tovel::shell
