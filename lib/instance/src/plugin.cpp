#include "tovel/instance/plugin.hpp"

#include "tovel/folder/data_location.hpp"
#include "tovel/instance/instance_store.hpp"

namespace tovel::instance {

namespace {

InstanceStore store() { return InstanceStore(folder::data_location().instances); }

// Forwards a failed argument read as the call's answer.
#define TOVEL_ARG(var, type, key)          \
  auto var = inv.arg<type>(key);           \
  if (!var) return std::unexpected(var.error())

core::CommandOutcome done(const std::expected<void, InstanceError>& result) {
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

core::CommandOutcome create(core::Invocation& inv) {
  TOVEL_ARG(config, InstanceConfig, "config");
  TOVEL_ARG(id, std::optional<std::string>, "id");
  auto created = store().create(*config, *id);
  if (!created) return core::reject(created.error());
  return core::OJson(*created);
}

core::CommandOutcome list(core::Invocation& inv) {
  TOVEL_ARG(by, InstanceSortBy, "sortBy");
  auto instances = store().list(*by);
  if (!instances) return core::reject(instances.error());
  return core::answer(*instances);
}

core::CommandOutcome get_by_id(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  return core::answer(store().get(*id));
}

core::CommandOutcome update(core::Invocation& inv) {
  TOVEL_ARG(config, InstanceConfig, "config");
  TOVEL_ARG(id, std::string, "id");
  return done(store().update(*id, *config));
}

core::CommandOutcome remove(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  return done(store().remove(*id));
}

core::CommandOutcome add_background(core::Invocation& inv) {
  TOVEL_ARG(path, std::string, "path");
  TOVEL_ARG(id, std::string, "id");
  return done(store().add_background(*id, *path));
}

core::CommandOutcome background_path(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  auto path = store().background_path(*id);
  if (!path) return core::reject(path.error());
  return core::OJson(path->string());
}

core::CommandOutcome remove_background(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  return done(store().remove_background(*id));
}

core::CommandOutcome remove_install_lock(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  return done(store().remove_install_lock(*id));
}

core::CommandOutcome playtime(core::Invocation& inv) {
  TOVEL_ARG(id, std::string, "id");
  auto seconds = store().playtime(*id);
  if (!seconds) return core::reject(seconds.error());
  return core::OJson(*seconds);
}

#undef TOVEL_ARG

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
