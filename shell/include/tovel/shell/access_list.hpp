#pragma once
// Which commands the interface may call. A call is allowed only from the
// window labelled "main" showing one of the application's own pages, and only
// for a (plugin, command) pair listed here.

#include <span>
#include <string_view>

namespace tovel::shell {

struct AllowedCommand {
  std::string_view plugin;
  std::string_view command;
};

// The 173 entries.
std::span<const AllowedCommand> access_list();

bool is_allowed(std::string_view plugin, std::string_view command, std::string_view window_label,
                bool local_page);

}  // namespace tovel::shell
