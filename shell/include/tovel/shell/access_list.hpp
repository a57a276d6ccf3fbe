#pragma once
// Which commands the interface may call. A call is allowed only from the
// window labelled "main" showing one of the application's own pages, and only
// for a (plugin, command) pair the command manifest (shell/commands.manifest)
// allows; both tables are made from it at build time.

#include <span>
#include <string_view>

namespace tovel::shell {

struct AllowedCommand {
  std::string_view plugin;
  std::string_view command;
};

// The manifest's allowed commands, sorted by plugin, then command.
std::span<const AllowedCommand> access_list();

// Every command of the manifest, allowed or refused on purpose, in its order.
// The few allowed names that no plugin registers (`registered` false) answer
// that the command is not found rather than that it is refused.
struct ManifestEntry {
  std::string_view plugin;
  std::string_view command;
  bool allowed;
  bool registered;
};
std::span<const ManifestEntry> command_manifest();

bool is_allowed(std::string_view plugin, std::string_view command, std::string_view window_label, bool local_page);

}  // namespace tovel::shell
