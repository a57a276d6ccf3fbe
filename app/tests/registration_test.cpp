#include <gtest/gtest.h>

#include <set>
#include <string>

#include "identity.hpp"
#include "plugin_table.hpp"
#include "tovel/shell/access_list.hpp"
#include "tovel/shell/desktop.hpp"

namespace tovel::app {
namespace {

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
  // Registration touches nothing on disk: an empty context will do.
  auto plugins = registration_table(folder::Context{});
  for (auto& p : shell::make_shell_plugins({std::string(kProductName), std::string(kIdentifier), "0"})) {
    plugins.push_back(std::move(p));
  }
  std::set<std::string> refused;
  for (const auto& p : plugins) {
    for (const auto& [command, fn] : p.commands) {
      if (!shell::is_allowed(p.name, command, "main", true)) refused.insert(p.name + "|" + command);
    }
  }
  EXPECT_EQ(refused, refused_on_purpose);
}

}  // namespace
}  // namespace tovel::app
