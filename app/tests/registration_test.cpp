#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "identity.hpp"
#include "plugin_table.hpp"
#include "tovel/shell/access_list.hpp"
#include "tovel/shell/desktop.hpp"

namespace tovel::app {
namespace {

std::vector<core::Plugin> every_plugin() {
  // Registration touches nothing on disk: an empty context will do.
  auto plugins = registration_table(folder::Context{});
  for (auto& p : shell::make_shell_plugins({std::string(kProductName), std::string(kIdentifier), "0"})) {
    plugins.push_back(std::move(p));
  }
  return plugins;
}

// Every command the program registers is either callable by the interface or
// one of these, which are registered and refused on purpose.
TEST(Registration, EveryRegisteredCommandIsAllowedOrDeliberatelyRefused) {
  const std::set<std::string> refused_on_purpose = {
      // The interface only ever puts text on the clipboard; reading it would
      // hand a page whatever the player copied elsewhere.
      "clipboard-manager|read_text",
      "clipboard-manager|read_image",
      "clipboard-manager|clear",
      "clipboard-manager|write_image",
      "clipboard-manager|write_html",
      // The launcher registers its URL scheme itself at every start; a page never does.
      "deep-link|register",
      "deep-link|unregister",
      "deep-link|is_registered",
  };
  std::set<std::string> refused;
  for (const auto& p : every_plugin()) {
    for (const auto& [command, fn] : p.commands) {
      if (!shell::is_allowed(p.name, command, "main", true)) refused.insert(p.name + "|" + command);
    }
  }
  EXPECT_EQ(refused, refused_on_purpose);
}

// The manifest names every command the program registers and no other: a new
// command is listed (allowed or refused) before it ships, and a removed one
// leaves no name behind for the window or the page. The names it allows without
// a plugin (a call to them is not found) are registered by none.
TEST(Registration, TheManifestListsExactlyTheRegisteredCommands) {
  std::set<std::string> registered;
  for (const auto& p : every_plugin()) {
    for (const auto& [command, fn] : p.commands) registered.insert(p.name + "|" + command);
  }
  std::set<std::string> listed;
  std::set<std::string> listed_unregistered;
  for (const auto& e : shell::command_manifest()) {
    auto name = std::string(e.plugin) + "|" + std::string(e.command);
    EXPECT_TRUE((e.registered ? listed : listed_unregistered).insert(name).second) << name;
    EXPECT_EQ(shell::is_allowed(e.plugin, e.command, "main", true), e.allowed) << name;
  }
  std::vector<std::string> unlisted;
  std::ranges::set_difference(registered, listed, std::back_inserter(unlisted));
  EXPECT_EQ(unlisted, std::vector<std::string>{}) << "registered, missing from shell/commands.manifest";
  std::vector<std::string> stale;
  std::ranges::set_difference(listed, registered, std::back_inserter(stale));
  EXPECT_EQ(stale, std::vector<std::string>{}) << "in shell/commands.manifest, registered by no plugin";
  std::vector<std::string> registered_after_all;
  std::ranges::set_intersection(listed_unregistered, registered, std::back_inserter(registered_after_all));
  EXPECT_EQ(registered_after_all, std::vector<std::string>{}) << "listed as unregistered, yet registered";
}

}  // namespace
}  // namespace tovel::app
