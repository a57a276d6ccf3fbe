// `app`: the program's identity as the interface asks for it.

#include "desktop_commands.hpp"

namespace tovel::shell::detail {

using core::CommandOutcome;
using core::Invocation;
using core::OJson;

core::Plugin make_app_plugin(AppIdentity identity) {
  core::Plugin app{"app", {}, {}, {}};
  app.commands.emplace_back("version", [identity](Invocation&) -> CommandOutcome { return OJson(identity.version); });
  app.commands.emplace_back("name", [identity](Invocation&) -> CommandOutcome { return OJson(identity.name); });
  app.commands.emplace_back("identifier",
                            [identity](Invocation&) -> CommandOutcome { return OJson(identity.identifier); });
  // The shell is built with the program, so it shares the program's version.
  app.commands.emplace_back("shell_version",
                            [identity](Invocation&) -> CommandOutcome { return OJson(identity.version); });
  // Not installed from a package format the program knows of.
  app.commands.emplace_back("bundle_type", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  app.commands.emplace_back("supports_multiple_windows", [](Invocation&) -> CommandOutcome { return OJson(false); });
  // Application-level listeners are a feature of mobile systems; on the desktop there is nothing to register.
  app.commands.emplace_back("register_listener", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  app.commands.emplace_back("remove_listener", [](Invocation&) -> CommandOutcome { return OJson(nullptr); });
  return app;
}

}  // namespace tovel::shell::detail
