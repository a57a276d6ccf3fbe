/*
 * Builds plugins whose handlers give answers a test can predict, each through a different part of
 * an invocation. One joins an argument into a path, one sends on the call's channel and emits an
 * app event before answering, one raises a Counter looked up in the shared state, and one returns
 * fixed text.
 */
#pragma once
// Small plugins for exercising the shell.

#include "tovel/core/command_body.hpp"
#include "tovel/core/plugin.hpp"

namespace tovel::shell::test {

struct Counter {
  int value = 0;
};

inline std::vector<core::Plugin> plugins() {
  core::Plugin folder{"folder", {}, {}, {}};
  folder.commands.emplace_back("cmd_get_instance_root", [](core::Invocation& inv) -> core::CommandOutcome {
    auto id = inv.arg<std::string>("instanceId");
    if (!id) return std::unexpected(id.error());
    return core::OJson("/root/instances/" + *id);
  });
  // Sends three progress messages, then answers.
  folder.commands.emplace_back("cmd_get_data_location", [](core::Invocation& inv) -> core::CommandOutcome {
    auto ch = inv.channel("channel");
    // A call without a channel still succeeds with this text, whereas a missing instanceId or
    // counter comes back as an error.
    if (!ch) return core::OJson("no channel");
    for (int i = 0; i < 3; ++i) (*ch)->send(core::OJson{{"step", i}});
    inv.app().emit("test://done", core::OJson("payload"));
    return core::OJson("done");
  });
  core::Plugin platform{"platform", {}, {}, {}};
  platform.commands.emplace_back("cmd_get_platform_info", [](core::Invocation& inv) -> core::CommandOutcome {
    auto s = inv.state<Counter>("counter");
    if (!s) return std::unexpected(s.error());
    return core::OJson(++(*s)->value);
  });
  core::Plugin clipboard{"clipboard-manager", {}, {}, {}};
  clipboard.commands.emplace_back(
      "read_text", [](core::Invocation&) -> core::CommandOutcome { return core::OJson("secret clipboard"); });
  return {folder, platform, clipboard};
}

}  // namespace tovel::shell::test
