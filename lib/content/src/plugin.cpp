/*
 * Exposes the saves, packs, mods, screenshots and world maps of an instance as named commands.
 * make_plugin binds the handlers to one shared Context, and the two mod commands to shared
 * RemoteSources as well. A handler takes typed arguments from the Invocation, finds the instance's
 * files, calls a function of the content library and turns the result into an answer or a
 * rejection. The handlers also share a MapCache, which setup registers; setup therefore has to run
 * before the commands that list levels, delete a save or work on world maps.
 */
#include "tovel/content/plugin.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tovel/content/mod_identity.hpp"
#include "tovel/content/mod_list.hpp"
#include "tovel/content/packs.hpp"
#include "tovel/content/saves.hpp"
#include "tovel/content/world_map.hpp"
#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/core/utf8.hpp"
#include "tovel/worldmap/map_cache.hpp"

namespace tovel::content {

namespace {

namespace fs = std::filesystem;

using folder::InstanceId;

// Ids arrive checked (InstanceId, SaveFolderName), so they join as they are.
fs::path instance_dir(const folder::Context& at, const InstanceId& id) {
  return folder::instance_folder(at.location.instances, id);
}

// world_map.cpp joins the same layout from plain strings in a save_dir of its own. The two must
// agree, or deleting a save and drawing its map would work on different folders.
fs::path save_dir(const folder::Context& at, const InstanceId& id, const SaveFolderName& folder_name) {
  return instance_dir(at, id) / "saves" / folder_name.value;
}

// An error becomes a rejection and a value becomes an answer. A void result, as from delete_save,
// has no value to pass on, so success is answered with JSON null; the constexpr test keeps
// core::answer from being compiled with a void argument.
template <class T>
core::CommandOutcome answer_or_reject(const std::expected<T, ContentError>& result) {
  if (!result) return core::reject(result.error());
  if constexpr (std::is_void_v<T>) {
    return core::OJson(nullptr);
  } else {
    return core::answer(*result);
  }
}

// The data versions of listed saves (level.dat's Data.DataVersion), each once.
std::vector<std::int32_t> data_versions(const core::OJson& levels) {
  // The set drops repeats and leaves the versions ascending: saves at 3700, 3465 and 3700 give
  // 3465, 3700.
  std::set<std::int32_t> found;
  for (const auto& level : levels) {
    auto data = level.find("Data");
    // A save without a Data object, or below without an integer DataVersion, is passed over; it
    // still appears in the listing itself.
    if (data == level.end() || !data->is_object()) continue;
    auto version = data->find("DataVersion");
    if (version != data->end() && version->is_number_integer()) found.insert(version->get<std::int32_t>());
  }
  return {found.begin(), found.end()};
}

core::CommandOutcome levels_command(const folder::Context& at, core::Invocation& inv) {
  // Looked up before the arguments are unpacked, so without a registered cache the command ends
  // before it reads the disk.
  auto cache = inv.state<worldmap::MapCache>("map_cache");
  TOVEL_TRY(cache);
  return inv.with_args<InstanceId>(
      [&](const InstanceId& instance_id) -> core::CommandOutcome {
        auto dir = instance_dir(at, instance_id);
        auto levels = list_levels(dir / "saves");
        // A listed save is a map the player may open next: its colour tables are made ready meanwhile.
        if (levels) (*cache)->prepare_tables(data_versions(*levels));
        return answer_or_reject(levels);
      },
      "instanceId");
}

// The save folder arrives as "worldFolderName" here, where the other save commands take
// "folderName". The strings at the end of with_args pair by position with its template types, so
// both lists must keep the same order.
core::CommandOutcome datapacks_command(const folder::Context& at, core::Invocation& inv) {
  return inv.with_args<InstanceId, SaveFolderName>(
      [&](const InstanceId& instance_id, const SaveFolderName& world) -> core::CommandOutcome {
        auto save = save_dir(at, instance_id, world);
        return answer_or_reject(list_data_packs(save / "datapacks"));
      },
      "instanceId", "worldFolderName");
}

core::CommandOutcome save_icon_command(const folder::Context& at, core::Invocation& inv) {
  return inv.with_args<InstanceId, SaveFolderName>(
      [&](const InstanceId& instance_id, const SaveFolderName& folder_name) -> core::CommandOutcome {
        auto save = save_dir(at, instance_id, folder_name);
        // A save without an icon.png is a rejection and not an empty answer, because save_icon
        // passes the read error on.
        return answer_or_reject(save_icon(save));
      },
      "instanceId", "folderName");
}

// Joins the names without looking at the disk, so a path comes back even for a save that does not
// exist. It goes through utf8_lossy because a native path may hold bytes that JSON text cannot.
core::CommandOutcome save_path_command(const folder::Context& at, core::Invocation& inv) {
  return inv.with_args<InstanceId, SaveFolderName>(
      [&](const InstanceId& instance_id, const SaveFolderName& folder_name) -> core::CommandOutcome {
        auto save = save_dir(at, instance_id, folder_name);
        return core::OJson(core::utf8_lossy(save.native()));
      },
      "instanceId", "folderName");
}

core::CommandOutcome delete_save_command(const folder::Context& at, core::Invocation& inv) {
  auto cache = inv.state<worldmap::MapCache>("map_cache");
  TOVEL_TRY(cache);
  return inv.with_args<InstanceId, SaveFolderName>(
      [&](const InstanceId& instance_id, const SaveFolderName& folder_name) -> core::CommandOutcome {
        auto save = save_dir(at, instance_id, folder_name);
        // delete_save wants the parent folder and the name apart, because it removes the name
        // relative to the opened parent. The cache is told after the removal and not before, since
        // a render running in between could open the world again.
        auto removed = delete_save(save.parent_path(), folder_name.value);
        // Even a partly removed save is not the world the cache holds any more.
        (*cache)->forget_save(instance_id.value, folder_name.value);
        return answer_or_reject(removed);
      },
      "instanceId", "folderName");
}

// Command bodies already run on the runtime's workers; a render's own chunk
// loading fans out over the data-parallel pool. A job that throws answers
// WorldMapTask rather than taking the worker down.
core::CommandOutcome render_world_map_command(const folder::Context& at, core::Invocation& inv) {
  auto request = inv.arg<WorldMapRequest>("request");
  TOVEL_TRY(request);
  // The request's instance id is checked here, and an error ends the command. The folder found is
  // not kept, because render_world_map builds its own path from the instances folder.
  TOVEL_TRY(folder::instance_folder(at.location.instances, request->instance_id));
  auto cache = inv.state<worldmap::MapCache>("map_cache");
  TOVEL_TRY(cache);
  // An expected needs some content before the job runs; this error is replaced by the render's
  // result or by the caught exception. Returned errors and thrown ones thus meet in one variable
  // and share the check below.
  std::expected<WorldMapResult, ContentError> result = std::unexpected(ContentError::world_map_task("job did not run"));
  try {
    result = render_world_map(**cache, at.location.instances, *request);
  } catch (const std::exception& e) {
    result = std::unexpected(ContentError::world_map_task(e.what()));
  }
  if (!result) return core::reject(result.error());
  return core::answer(*result);
}

// The regions holding chunks, for the map to ask only for tiles that can show something.
core::CommandOutcome world_map_regions_command(const folder::Context& at, core::Invocation& inv) {
  auto cache = inv.state<worldmap::MapCache>("map_cache");
  TOVEL_TRY(cache);
  // The dimension may be left out, in which case world_map_regions takes the overworld.
  return inv.with_args<InstanceId, SaveFolderName, std::optional<std::string>>(
      [&](const InstanceId& instance_id, const SaveFolderName& folder_name,
          const std::optional<std::string>& dimension) -> core::CommandOutcome {
        return answer_or_reject(
            world_map_regions(**cache, at.location.instances, instance_id.value, folder_name.value, dimension));
      },
      "instanceId", "folderName", "dimension");
}

// The mod cache folder is derived from the location's cache and not from the instance, so
// instances share what is cached there. The parse result goes straight to core::answer, with no
// rejection of its own.
core::CommandOutcome parse_mods_command(const folder::Context& at, const RemoteSources& sources,
                                        core::Invocation& inv) {
  return inv.with_args<InstanceId>(
      [&](const InstanceId& instance_id) -> core::CommandOutcome {
        auto dir = instance_dir(at, instance_id);
        return core::answer(parse_mod_dir(dir / "mods", mod_cache_dir(at.location.cache), sources));
      },
      "instanceId");
}

// Works on the same mods folder and mod cache as parse_mods_command, but asks about a single
// project on one platform.
core::CommandOutcome check_mod_installed_command(const folder::Context& at, const RemoteSources& sources,
                                                 core::Invocation& inv) {
  return inv.with_args<InstanceId, ModPlatform, std::string>(
      [&](const InstanceId& instance_id, ModPlatform platform, const std::string& project_id) -> core::CommandOutcome {
        auto dir = instance_dir(at, instance_id);
        return core::answer(
            check_mod_installed(dir / "mods", mod_cache_dir(at.location.cache), platform, project_id, sources));
      },
      "instanceId", "platform", "projectId");
}

core::CommandOutcome resource_packs_command(const folder::Context& at, core::Invocation& inv) {
  return inv.with_args<InstanceId>(
      [&](const InstanceId& instance_id) -> core::CommandOutcome {
        auto dir = instance_dir(at, instance_id);
        // Packs that cannot be read are missing from the answer, while a resourcepacks folder that
        // cannot be opened is a rejection.
        return answer_or_reject(list_resource_packs(dir / "resourcepacks"));
      },
      "instanceId");
}

// The answer holds the sorted paths of the images as text, not their contents.
core::CommandOutcome screenshots_command(const folder::Context& at, core::Invocation& inv) {
  return inv.with_args<InstanceId>(
      [&](const InstanceId& instance_id) -> core::CommandOutcome {
        auto dir = instance_dir(at, instance_id);
        return answer_or_reject(list_screenshots(dir / "screenshots"));
      },
      "instanceId");
}

}  // namespace

// Derives the remote sources from the context's endpoints; the other overload lets a caller supply
// its own.
core::Plugin make_plugin(const folder::Context& context) {
  return make_plugin(remote_sources(context.endpoints), context);
}

core::Plugin make_plugin(RemoteSources sources, const folder::Context& context) {
  // The handlers hold copies of this pointer, so the sources live as long as the commands do.
  // Being const, they are shared between concurrent commands without being reassigned.
  auto remote = std::make_shared<const RemoteSources>(std::move(sources));
  core::Plugin p{"content", {}, {}, {}};
  // This copies the context, so the caller's object need not outlive the plugin.
  auto at = std::make_shared<const folder::Context>(context);
  p.commands.emplace_back("cmd_get_all_levels", folder::with_context(at, levels_command));
  p.commands.emplace_back("cmd_get_all_datapacks", folder::with_context(at, datapacks_command));
  p.commands.emplace_back("cmd_get_save_icon", folder::with_context(at, save_icon_command));
  p.commands.emplace_back("cmd_get_save_path", folder::with_context(at, save_path_command));
  p.commands.emplace_back("cmd_delete_save", folder::with_context(at, delete_save_command));
  p.commands.emplace_back("cmd_get_all_resourcepacks", folder::with_context(at, resource_packs_command));
  p.commands.emplace_back("cmd_render_world_map", folder::with_context(at, render_world_map_command));
  p.commands.emplace_back("cmd_list_world_map_regions", folder::with_context(at, world_map_regions_command));
  p.commands.emplace_back("cmd_list_screenshots", folder::with_context(at, screenshots_command));
  // The two mod commands also take the remote sources, which the handlers passed to with_context
  // do not, so lambdas bind both pointers here.
  p.commands.emplace_back("cmd_parse_mods",
                          [at, remote](core::Invocation& inv) { return parse_mods_command(*at, *remote, inv); });
  p.commands.emplace_back("cmd_check_mod_installed", [at, remote](core::Invocation& inv) {
    return check_mod_installed_command(*at, *remote, inv);
  });
  // One cache serves the whole app, which is how delete_save_command can drop a world that an
  // earlier render opened.
  p.setup = [](core::AppHandle& app) { app.manage<worldmap::MapCache>(); };
  return p;
}

}  // namespace tovel::content
