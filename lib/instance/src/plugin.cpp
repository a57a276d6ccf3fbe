#include "tovel/instance/plugin.hpp"

#include "tovel/folder/data_location.hpp"
#include "tovel/instance/instance_store.hpp"

namespace tovel::instance {

namespace {

InstanceStore store() { return InstanceStore(folder::data_location().instances); }

core::CommandOutcome done(const std::expected<void, InstanceError>& result) {
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

core::CommandOutcome create(core::Invocation& inv) {
  return inv.with_args<InstanceConfig, std::optional<std::string>>(
      [](const InstanceConfig& config, const std::optional<std::string>& id) -> core::CommandOutcome {
        auto created = store().create(config, id);
        if (!created) return core::reject(created.error());
        return core::OJson(*created);
      },
      "config", "id");
}

core::CommandOutcome list(core::Invocation& inv) {
  return inv.with_args<InstanceSortBy>(
      [](InstanceSortBy by) -> core::CommandOutcome {
        auto instances = store().list(by);
        if (!instances) return core::reject(instances.error());
        return core::answer(*instances);
      },
      "sortBy");
}

core::CommandOutcome get_by_id(core::Invocation& inv) {
  return inv.with_args<std::string>(
      [](const std::string& id) -> core::CommandOutcome {
        // A bad id is refused as every other command refuses it; a folder without a valid instance is null.
        auto instances = store();
        if (auto dir = instances.folder(id); !dir) return core::reject(dir.error());
        return core::answer(instances.get(id));
      },
      "id");
}

core::CommandOutcome update(core::Invocation& inv) {
  return inv.with_args<InstanceConfig, std::string>(
      [](const InstanceConfig& config, const std::string& id) { return done(store().update(id, config)); }, "config",
      "id");
}

core::CommandOutcome remove(core::Invocation& inv) {
  return inv.with_args<std::string>([](const std::string& id) { return done(store().remove(id)); }, "id");
}

core::CommandOutcome add_background(core::Invocation& inv) {
  return inv.with_args<std::string, std::string>(
      [](const std::string& path, const std::string& id) { return done(store().add_background(id, path)); }, "path",
      "id");
}

core::CommandOutcome background_path(core::Invocation& inv) {
  return inv.with_args<std::string>(
      [](const std::string& id) -> core::CommandOutcome {
        auto path = store().background_path(id);
        if (!path) return core::reject(path.error());
        return core::OJson(path->string());
      },
      "id");
}

core::CommandOutcome remove_background(core::Invocation& inv) {
  return inv.with_args<std::string>([](const std::string& id) { return done(store().remove_background(id)); }, "id");
}

core::CommandOutcome remove_install_lock(core::Invocation& inv) {
  return inv.with_args<std::string>([](const std::string& id) { return done(store().remove_install_lock(id)); },
                                    "id");
}

core::CommandOutcome playtime(core::Invocation& inv) {
  return inv.with_args<std::string>(
      [](const std::string& id) -> core::CommandOutcome {
        auto seconds = store().playtime(id);
        if (!seconds) return core::reject(seconds.error());
        return core::OJson(*seconds);
      },
      "id");
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"instance", {}, {}, {}};
  p.commands.emplace_back("cmd_create_instance", create);
  p.commands.emplace_back("cmd_list_instances", list);
  p.commands.emplace_back("cmd_get_instance_by_id", get_by_id);
  p.commands.emplace_back("cmd_update_instance", update);
  p.commands.emplace_back("cmd_delete_instance", remove);
  p.commands.emplace_back("cmd_add_background_file", add_background);
  p.commands.emplace_back("cmd_get_background_path", background_path);
  p.commands.emplace_back("cmd_remove_background", remove_background);
  p.commands.emplace_back("cmd_remove_install_lock", remove_install_lock);
  p.commands.emplace_back("cmd_calculate_playtime", playtime);
  return p;
}

}  // namespace tovel::instance
