#pragma once
// Whether the window may be driven by a WebDriver (WebKitGTK's WebKitWebDriver), which the real-window tests
// use. A driven window obeys whoever reaches the driver's inspector port: it can call every command the page
// can, accounts and their tokens included. So automation is never on in a normal start. It is on only when
// all three hold:
// - the program was built with automation compiled in (the build option TOVEL_AUTOMATION, on only in builds
//   that carry the tests; a build for players is configured without tests and without it);
// - the environment variable TOVEL_AUTOMATION is "1", which no desktop entry or player's session sets;
// - WebKit's inspector server (WEBKIT_INSPECTOR_SERVER, which WebKitWebDriver sets for the program it starts)
//   listens on the loopback address 127.0.0.1, never on an address other machines reach.
// In every other start WebKit's inspector variables are removed before the web view exists, so a variable
// left in a player's environment opens no inspector port either.

#include <functional>
#include <string>
#include <string_view>

namespace tovel::shell {

inline constexpr const char* kAutomationVariable = "TOVEL_AUTOMATION";
inline constexpr const char* kInspectorServerVariable = "WEBKIT_INSPECTOR_SERVER";
inline constexpr const char* kInspectorHttpServerVariable = "WEBKIT_INSPECTOR_HTTP_SERVER";

struct AutomationChoice {
  bool allowed = false;
  // When allowed: the driver's inspector address. When refused although asked for: why, for the log.
  std::string driver;
  std::string refusal;
};

using EnvironmentReader = std::function<const char*(const char*)>;

// Decides from the build's setting and the environment (read through `getenv`).
AutomationChoice choose_automation(bool compiled_in, const EnvironmentReader& getenv);

// Leaves WebKit's inspector variables in this process's environment only where `choice` allows automation
// (and then only the one the driver needs). Called before any thread exists and before the web view is made.
void settle_inspector_environment(const AutomationChoice& choice);

}  // namespace tovel::shell
