/*
 * Answers two page commands from copies of the context's paths taken when the plugin is made, so
 * the context may end before the plugin does.
 */
#include "tovel/folder/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/folder/context.hpp"

namespace tovel::folder {

core::Plugin make_plugin(const Context& context) {
  core::Plugin p{"folder", {}, {}, {}};
  p.commands.emplace_back("cmd_get_data_location", [location = context.location](core::Invocation&) {
    auto j = data_location_json(location);
    // One path that is not UTF-8 fails the whole command, with the bare message as its error.
    if (!j) return core::CommandOutcome(std::unexpected(core::OJson(j.error())));
    return core::CommandOutcome(*j);
  });
  p.commands.emplace_back("cmd_get_instance_root", [instances = context.location.instances](core::Invocation& inv) {
    return inv.with_args<InstanceId>(
        [&](const InstanceId& id) -> core::CommandOutcome {
          return core::OJson(instance_folder(instances, id).string());
        },
        "instanceId");
  });
  return p;
}

}  // namespace tovel::folder
