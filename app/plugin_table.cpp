/*
 * Builds the list of plugins that the application is constructed from. build_application calls
 * registration_table, appends the shell's own plugins behind it and then runs the set-up steps, so
 * an entry's place decides when it is set up. The launcher's plugins receive the process context,
 * settings derived from its endpoints, or nothing of it.
 */
#include "plugin_table.hpp"

#include "identity.hpp"
#include "log_plugin.hpp"
#include "startup.hpp"
#include "tovel/core/log.hpp"
#include "tovel/http/client.hpp"
#include "tovel/shell/deep_link.hpp"
#include "tovel/shell/desktop.hpp"

// One include per area that has its plugin.
#include "tovel/account/plugin.hpp"
#include "tovel/beat/plugin.hpp"
#include "tovel/config/plugin.hpp"
#include "tovel/content/plugin.hpp"
#include "tovel/curseforge/plugin.hpp"
#include "tovel/download/plugin.hpp"
#include "tovel/folder/plugin.hpp"
#include "tovel/install/plugin.hpp"
#include "tovel/instance/plugin.hpp"
#include "tovel/java_runtime/plugin.hpp"
#include "tovel/launch/plugin.hpp"
#include "tovel/modrinth/plugin.hpp"
#include "tovel/multiplayer/plugin.hpp"
#include "tovel/music/plugin.hpp"
#include "tovel/platform/plugin.hpp"
#include "tovel/statistics/plugin.hpp"
#include "tovel/update/plugin.hpp"

namespace tovel::app {

namespace {
// The one URL scheme of the program, opened by this very program.
std::shared_ptr<shell::DeepLinks> deep_links() {
  std::error_code ec;
  // /proc/self/exe links to the binary that is running, so the registration gets its real path
  // whatever argv[0] or the working directory was. With `ec`, a failure gives an empty path
  // instead of an exception.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return std::make_shared<shell::DeepLinks>(std::vector<std::string>{std::string(kUrlScheme)},
                                            shell::SchemeRegistration{std::string(kProductName), exe, {}});
}
}  // namespace

std::vector<core::Plugin> registration_table(const folder::Context& context) {
  std::vector<core::Plugin> t;
  // Outside components of the desktop shell.
  t.push_back(shell::make_dialog_plugin());
  t.push_back(shell::make_deep_link_plugin(deep_links()));
  t.push_back(shell::make_opener_plugin());
  t.push_back(shell::make_clipboard_plugin());
  // Its set-up step installs the log outputs (standard output, pages, rotating file), so it stays
  // ahead of the launcher's own plugins, whose set-up may already write records.
  t.push_back(make_log_plugin());
  // The callback for a second start; it is defined in startup.cpp, beside the code that calls this
  // table.
  t.push_back(shell::make_single_instance_plugin(focus_main_window));
  // The launcher's own plugins.
  // Only a load that ended well decides the proxy choice; the first such load wins for the process.
  t.push_back(config::make_plugin(
      [](const config::Config& c) { http::offer_use_system_proxy(c.download.use_system_proxy); }, context));
  t.push_back(account::make_plugin(context));
  t.push_back(download::make_plugin(context));
  t.push_back(beat::make_plugin(context));
  t.push_back(instance::make_plugin(context));
  t.push_back(multiplayer::make_plugin(context));
  t.push_back(install::make_plugin(context));
  t.push_back(launch::make_plugin(context));
  t.push_back(folder::make_plugin(context));
  t.push_back(modrinth::make_plugin(modrinth::settings(context.endpoints)));
  t.push_back(music::make_plugin(context));
  t.push_back(platform::make_plugin());
  t.push_back(content::make_plugin(context));
  t.push_back(curseforge::make_plugin(curseforge::settings(context.endpoints)));
  t.push_back(java_runtime::make_plugin(context));
  t.push_back(statistics::make_plugin(context));
  t.push_back(update::make_plugin());
  // In the bridge, use_test_update_service may later replace the key, client and executable chosen
  // here.
  t.push_back(update::make_updater_plugin(update::built_in_config(), update::running_program(std::string(kVersion))));
  return t;
}

}  // namespace tovel::app
