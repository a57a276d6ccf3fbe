#include "tovel/folder/plugin.hpp"

#include "tovel/folder/data_location.hpp"

namespace tovel::folder {

namespace {

core::CommandOutcome get_data_location(core::Invocation&) {
  auto j = data_location_json(data_location());
  if (!j) return std::unexpected(core::OJson(j.error()));
  return *j;
}

core::CommandOutcome get_instance_root(core::Invocation& inv) {
  return inv.with_args<InstanceId>(
      [](const InstanceId& id) -> core::CommandOutcome {
        return core::OJson(instance_folder(data_location().instances, id).string());
      },
      "instanceId");
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"folder", {}, {}, {}};
  p.commands.emplace_back("cmd_get_data_location", get_data_location);
  p.commands.emplace_back("cmd_get_instance_root", get_instance_root);
  return p;
}

}  // namespace tovel::folder
