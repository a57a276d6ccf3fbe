#include "tovel/java_runtime/plugin.hpp"

#include "tovel/core/error.hpp"
#include "tovel/folder/data_location.hpp"
#include "tovel/java_runtime/scan.hpp"
#include "tovel/java_runtime/scan_cache.hpp"

namespace tovel::java_runtime {

namespace {

core::CommandOutcome scan_java(core::Invocation& inv) {
  auto cache = inv.state<ScanCache>("cache");
  TOVEL_TRY(cache);
  auto result = (*cache)->get([] {
    ScanOptions options{.extra_homes = {}, .managed_roots = {folder::data_location().runtime}};
    return group_java_runtimes(scan_java_runtimes(options));
  });
  if (!result) return core::reject(result.error());
  return core::answer(*result);
}

}  // namespace

core::Plugin make_plugin() {
  core::Plugin p{"java-runtime", {}, {}, {}};
  p.commands.emplace_back("cmd_scan_java", scan_java);
  p.setup = [](core::AppHandle& app) { app.manage<ScanCache>(); };
  return p;
}

}  // namespace tovel::java_runtime
