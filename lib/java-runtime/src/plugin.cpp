/*
 * Offers a command that answers with the Java runtimes grouped by major version, using the runtime
 * folder as a managed root. Setup puts a ScanCache into the app, and the command hands its scan to
 * that cache as a callable.
 */
#include "tovel/java_runtime/plugin.hpp"

#include "tovel/core/command_body.hpp"
#include "tovel/core/error.hpp"
#include "tovel/java_runtime/scan.hpp"
#include "tovel/java_runtime/scan_cache.hpp"

namespace tovel::java_runtime {

namespace {

core::CommandOutcome scan_java(const std::filesystem::path& runtime, core::Invocation& inv) {
  auto cache = inv.state<ScanCache>("cache");
  TOVEL_TRY(cache);
  auto result = (*cache)->get([&] {
    ScanOptions options{.extra_homes = {}, .managed_roots = {runtime}};
    return group_java_runtimes(scan_java_runtimes(options));
  });
  if (!result) return core::reject(result.error());
  return core::answer(*result);
}

}  // namespace

core::Plugin make_plugin(const folder::Context& context) {
  core::Plugin p{"java-runtime", {}, {}, {}};
  // The path is captured by value, so the command does not depend on context staying alive.
  p.commands.emplace_back(
      "cmd_scan_java", [runtime = context.location.runtime](core::Invocation& inv) { return scan_java(runtime, inv); });
  p.setup = [](core::AppHandle& app) { app.manage<ScanCache>(); };
  return p;
}

}  // namespace tovel::java_runtime
