// When the window lets a WebDriver drive it: never unless a test asks for it in a build that carries it, and
// only for a driver on the loopback address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tovel/shell/automation.hpp"

namespace tovel::shell {
namespace {

// The environment is passed in as a lookup function, so these cases never touch the real one. A
// refusal text appears only where automation was asked for and could not be given; a start that
// did not ask for it is turned down silently.
TEST(Automation, OnOnlyWhenAskedForInABuildThatCarriesItWithADriverOnLoopback) {
  struct Case {
    const char* name;
    bool compiled_in;
    // A name missing from the map is unset, which is not the same as one set to an empty text.
    std::map<std::string, std::string> env;
    bool allowed;
    std::string refusal;
  };
  const std::string driver = "127.0.0.1:41234";
  // Only the exact value 1 counts as asking, so yes and the empty value behave like a normal
  // start. The address rows change one part at a time and expect the whole text to be checked:
  // 65536 is one past the largest port, and a valid port followed by a comma is still refused.
  const Case cases[] = {
      {"a normal start", true, {}, false, ""},
      {"a normal start with an inspector variable left around", true, {{"WEBKIT_INSPECTOR_SERVER", driver}}, false, ""},
      {"asked for by a test's driver",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", driver}},
       true,
       ""},
      {"asked for with another value",
       true,
       {{"TOVEL_AUTOMATION", "yes"}, {"WEBKIT_INSPECTOR_SERVER", driver}},
       false,
       ""},
      {"asked for with an empty value",
       true,
       {{"TOVEL_AUTOMATION", ""}, {"WEBKIT_INSPECTOR_SERVER", driver}},
       false,
       ""},
      {"asked for in a build without it",
       false,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", driver}},
       false,
       "this build carries no automation"},
      {"asked for without a driver", true, {{"TOVEL_AUTOMATION", "1"}}, false, "no WebDriver started this program"},
      {"a driver on every address",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "0.0.0.0:41234"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"a driver on another host",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "192.0.2.7:41234"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"a loopback look-alike",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1.example:41234"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"no port",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"port 0",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:0"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"a port past 65535",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:65536"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
      {"a port with more after it",
       true,
       {{"TOVEL_AUTOMATION", "1"}, {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:4123,0.0.0.0:1"}},
       false,
       "the WebDriver's address is not 127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto choice = choose_automation(c.compiled_in, [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      // Like getenv, this gives null for an unset name. The pointer leads into the case's own map,
      // which outlives the call.
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(choice.allowed, c.allowed) << c.name;
    EXPECT_EQ(choice.refusal, c.refusal) << c.name;
    // The driver's address is handed on only with permission; after a refusal it must be empty,
    // even if a good one was set.
    EXPECT_EQ(choice.driver, c.allowed ? driver : "") << c.name;
  }
}

// Unlike the test above, this one changes the environment of the test process itself, so it clears
// up after the loop.
TEST(Automation, InspectorVariablesLeaveTheEnvironmentUnlessAutomationIsOn) {
  struct Case {
    const char* name;
    AutomationChoice choice;
    bool server_kept;
  };
  const Case cases[] = {
      {"a normal start", {}, false},
      {"a refused request", {false, "", "no WebDriver started this program"}, false},
      {"automation on", {true, "127.0.0.1:41234", ""}, true},
  };
  // Both variables are set anew in each round, since the round before may have removed them and a
  // later case would then pass or fail for the wrong reason.
  for (const auto& c : cases) {
    ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:41234", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:41235", 1);
    settle_inspector_environment(c.choice);
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr, c.server_kept) << c.name;
    // The inspector's web server serves no driver; it is never left on.
    EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr) << c.name;
  }
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
}

}  // namespace
}  // namespace tovel::shell
