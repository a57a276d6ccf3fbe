// tovel-desktop: a private desktop (an Xvfb display and a session bus of its own, as the C++ window tests
// have) as a process of its own, for the interface's real-window tests, which run outside C++.
//
//   tovel-desktop
//
// Prints one line of JSON with the desktop's environment ({"DISPLAY": ":N", "DBUS_SESSION_BUS_ADDRESS": …})
// and keeps the desktop until its standard input closes or it receives SIGTERM or SIGINT; the X server and
// the bus end with it.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tovel/core/json.hpp"
#include "tovel/testing/desktop_session.hpp"

namespace {

volatile sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

}  // namespace

int main() {
  std::unique_ptr<tovel::testing::DesktopSession> desktop;
  try {
    desktop = std::make_unique<tovel::testing::DesktopSession>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovel-desktop: %s\n", e.what());
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  tovel::core::Json env = tovel::core::Json::object();
  for (const auto& [key, value] : desktop->env()) env[key] = value;
  std::printf("%s\n", env.dump().c_str());
  std::fflush(stdout);

  while (!stopping) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 200) > 0) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  return 0;
}
