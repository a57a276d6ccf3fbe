/*
 * Checks two rules with tables: which plugin commands a page may call, given the window's label
 * and whether the page is local, and which addresses count as the app's own. Both take plain
 * values, so no application or window is needed.
 */
#include <gtest/gtest.h>

#include "tovel/shell/access_list.hpp"
#include "tovel/shell/assets.hpp"

namespace tovel::shell {
namespace {

TEST(AccessList, OnlyTheMainWindowShowingTheAppsOwnPagesMayCall) {
  struct Case {
    const char* plugin;
    const char* command;
    const char* label;
    bool local;
    bool allowed;
  };
  // The first three rows change one input at a time. Permission goes by command, not by plugin:
  // deep-link has one refused and one allowed.
  const Case cases[] = {
      {"folder", "cmd_get_data_location", "main", true, true},
      {"folder", "cmd_get_data_location", "other", true, false},
      {"folder", "cmd_get_data_location", "main", false, false},
      {"opener", "open_url", "main", true, true},
      {"updater", "check", "main", true, false},
      {"clipboard-manager", "read_text", "main", true, false},
      {"deep-link", "register", "main", true, false},
      {"deep-link", "get_current", "main", true, true},
      {"folder", "cmd_nothing", "main", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_allowed(c.plugin, c.command, c.label, c.local), c.allowed) << c.plugin << "|" << c.command;
  }
}

TEST(AccessList, OwnPagesAreThoseOfTheAppOrigin) {
  // The look-alike host and the added port would both pass a bare prefix test.
  const std::pair<const char*, bool> cases[] = {
      {"tovel://localhost/", true},           {"tovel://localhost", true},
      {"tovel://localhost/index.html", true}, {"tovel://localhost.evil.example/", false},
      {"tovel://localhost:8080/", false},     {"https://tovel://localhost/", false},
      {"http://127.0.0.1/", false},           {"about:blank", false},
  };
  for (auto [uri, own] : cases) EXPECT_EQ(is_app_page(uri), own) << uri;
}

}  // namespace
}  // namespace tovel::shell
