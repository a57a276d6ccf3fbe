#pragma once
// The self-updater as the application holds it: its configuration from the
// application context, the running program, and the relaunch that follows an
// installed update. Registered by the `updater` plugin, used by `update`.

#include <string>

#include "tovel/update/relaunch.hpp"
#include "tovel/update/updater.hpp"

namespace tovel::update {

struct UpdaterComponent {
  UpdaterComponent(UpdaterConfig config, HostProgram host) : config(std::move(config)), host(std::move(host)) {}

  UpdaterConfig config;
  HostProgram host;
  Relaunch relaunch;
};

// The update service's built-in address (scheme and host) and the release key,
// both supplied with the build.
std::string built_in_base();
UpdaterConfig built_in_config();

}  // namespace tovel::update
