#include "tovel/content/plugin.hpp"

#include <exception>

#include "tovel/content/world_map.hpp"
#include "tovel/folder/data_location.hpp"

namespace tovel::content {

namespace {

// Command bodies already run on the runtime's workers; a render's own chunk
// loading fans out over the data-parallel pool. A job that throws answers
// WorldMapTask rather than taking the worker down.
core::CommandOutcome render_world_map_command(core::Invocation& inv) {
  auto request = inv.arg<WorldMapRequest>("request");
  if (!request) return std::unexpected(request.error());
  auto cache = inv.state<worldmap::MapCache>("map_cache");
  if (!cache) return std::unexpected(cache.error());
  std::expected<WorldMapResult, ContentError> result = std::unexpected(ContentError::world_map_task("job did not run"));
  try {
    result = render_world_map(**cache, folder::data_location().instances, *request);
  } catch (const std::exception& e) {
    result = std::unexpected(ContentError::world_map_task(e.what()));
  }
  if (!result) return core::reject(result.error());
  return core::answer(*result);
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"content", {}, {}, {}};
  p.commands.emplace_back("cmd_render_world_map", render_world_map_command);
  p.setup = [](core::AppHandle& app) { app.manage<worldmap::MapCache>(); };
  return p;
}

}  // namespace tovel::content
