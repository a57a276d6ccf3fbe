/*
 * Offers the platform record as a command; repeated calls answer with the values detected on first
 * use.
 */
#include "tovel/platform/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::platform {

core::Plugin make_plugin() {
  core::Plugin p{"platform", {}, {}, {}};
  p.commands.emplace_back("cmd_get_platform_info",
                          [](core::Invocation&) -> core::CommandOutcome { return core::answer(platform_info()); });
  return p;
}

}  // namespace tovel::platform
