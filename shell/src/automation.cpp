/*
 * Decides from two environment variables whether a WebDriver may drive the program, then removes
 * the inspector variables that the decision does not cover. choose_automation reads the
 * environment through the reader it is given and changes nothing. settle_inspector_environment
 * takes its answer and edits the process environment, so it has to run second.
 */
#include "tovel/shell/automation.hpp"

#include <charconv>
#include <cstdlib>

namespace tovel::shell {

namespace {

// "127.0.0.1:<port>", the port a number from 1 to 65535.
bool is_loopback_address(std::string_view address) {
  constexpr std::string_view host = "127.0.0.1:";
  if (!address.starts_with(host)) return false;
  auto port_text = address.substr(host.size());
  unsigned port = 0;
  // from_chars skips no spaces and stops at the first non-digit: "80x" fails the end test, and
  // "70000" parses but fails the range.
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  return !port_text.empty() && ec == std::errc{} && end == port_text.data() + port_text.size() && port >= 1 &&
         port <= 65535;
}

}  // namespace

AutomationChoice choose_automation(bool compiled_in, const EnvironmentReader& getenv) {
  AutomationChoice choice;
  const char* asked = getenv(kAutomationVariable);
  // Not asking is no refusal: the choice goes back untouched.
  if (!asked || std::string_view(asked) != "1") return choice;
  if (!compiled_in) {
    choice.refusal = "this build carries no automation";
    return choice;
  }
  const char* server = getenv(kInspectorServerVariable);
  if (!server || !*server) {
    choice.refusal = "no WebDriver started this program";
    return choice;
  }
  if (!is_loopback_address(server)) {
    choice.refusal = "the WebDriver's address is not 127.0.0.1";
    return choice;
  }
  choice.allowed = true;
  choice.driver = server;
  return choice;
}

void settle_inspector_environment(const AutomationChoice& choice) {
  ::unsetenv(kInspectorHttpServerVariable);
  if (!choice.allowed) ::unsetenv(kInspectorServerVariable);
}

}  // namespace tovel::shell
