/*
 * Exposes the instance store as ten named commands of the `instance` plugin. A handler names its
 * arguments to `with_args`, calls the store inside the lambda, and turns the result into an
 * outcome: a rejection that carries the store's error, or the value as JSON. `make_plugin` binds
 * the handlers to the instances folder. The store object is built anew for each call, so the
 * handlers share nothing in memory but the folder's path.
 */
#include "tovel/instance/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/instance/instance_store.hpp"

namespace tovel::instance {

namespace {

// Serves the store calls that have no value to give back: their success is answered with JSON
// null.
core::CommandOutcome done(const std::expected<void, InstanceError>& result) {
  if (!result) return core::reject(result.error());
  return core::OJson(nullptr);
}

core::CommandOutcome create(InstanceStore& store, core::Invocation& inv) {
  // The names after the lambda pair with the template types by position, so both lists must keep
  // the same order. Without an id the store makes one up, which is why the id is the answer.
  return inv.with_args<InstanceConfig, std::optional<std::string>>(
      [&](const InstanceConfig& config, const std::optional<std::string>& id) -> core::CommandOutcome {
        auto created = store.create(config, id);
        if (!created) return core::reject(created.error());
        return core::OJson(*created);
      },
      "config", "id");
}

core::CommandOutcome list(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<InstanceSortBy>(
      [&](InstanceSortBy by) -> core::CommandOutcome {
        auto instances = store.list(by);
        if (!instances) return core::reject(instances.error());
        return core::answer(*instances);
      },
      "sortBy");
}

core::CommandOutcome get_by_id(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>(
      [&](const std::string& id) -> core::CommandOutcome {
        // A bad id is refused as every other command refuses it; a folder without a valid instance is null.
        if (auto dir = store.folder(id); !dir) return core::reject(dir.error());
        // `get` gives the same empty result for a bad id and for a missing instance, so `folder`
        // is asked first, only for its error.
        return core::answer(store.get(id));
      },
      "id");
}

core::CommandOutcome update(InstanceStore& store, core::Invocation& inv) {
  // The command takes the config first, the store the id first; the lambda swaps them.
  return inv.with_args<InstanceConfig, std::string>(
      [&](const InstanceConfig& config, const std::string& id) { return done(store.update(id, config)); }, "config",
      "id");
}

core::CommandOutcome remove(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>([&](const std::string& id) { return done(store.remove(id)); }, "id");
}

core::CommandOutcome add_background(InstanceStore& store, core::Invocation& inv) {
  // Both arguments arrive as strings, so the compiler would not notice if path and id were mixed
  // up. The command has the path first, the store the id.
  return inv.with_args<std::string, std::string>(
      [&](const std::string& path, const std::string& id) { return done(store.add_background(id, path)); }, "path",
      "id");
}

core::CommandOutcome background_path(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>(
      [&](const std::string& id) -> core::CommandOutcome {
        // The path is answered even when no background has been set; only a refused id gives an
        // error in the tests.
        auto path = store.background_path(id);
        if (!path) return core::reject(path.error());
        return core::OJson(path->string());
      },
      "id");
}

core::CommandOutcome remove_background(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>([&](const std::string& id) { return done(store.remove_background(id)); }, "id");
}

core::CommandOutcome remove_install_lock(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>([&](const std::string& id) { return done(store.remove_install_lock(id)); }, "id");
}

core::CommandOutcome playtime(InstanceStore& store, core::Invocation& inv) {
  return inv.with_args<std::string>(
      [&](const std::string& id) -> core::CommandOutcome {
        auto seconds = store.playtime(id);
        if (!seconds) return core::reject(seconds.error());
        return core::OJson(*seconds);
      },
      "id");
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"instance", {}, {}, {}};
  // A store per call, over the context's instances folder.
  auto with_store = [instances =
                         context.location.instances](core::CommandOutcome (*fn)(InstanceStore&, core::Invocation&)) {
    // Folder and handler are captured by value, because the returned closure outlives this
    // function and may outlive `context`.
    return [instances, fn](core::Invocation& inv) {
      InstanceStore store(instances);
      return fn(store, inv);
    };
  };
  // Callers reach a handler by this text, which does not follow the function names throughout:
  // `cmd_delete_instance` runs `remove`.
  p.commands.emplace_back("cmd_create_instance", with_store(create));
  p.commands.emplace_back("cmd_list_instances", with_store(list));
  p.commands.emplace_back("cmd_get_instance_by_id", with_store(get_by_id));
  p.commands.emplace_back("cmd_update_instance", with_store(update));
  p.commands.emplace_back("cmd_delete_instance", with_store(remove));
  p.commands.emplace_back("cmd_add_background_file", with_store(add_background));
  p.commands.emplace_back("cmd_get_background_path", with_store(background_path));
  p.commands.emplace_back("cmd_remove_background", with_store(remove_background));
  p.commands.emplace_back("cmd_remove_install_lock", with_store(remove_install_lock));
  p.commands.emplace_back("cmd_calculate_playtime", with_store(playtime));
  return p;
}

}  // namespace tovel::instance
