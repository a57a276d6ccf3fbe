/*
 * Lets a command through only for the window labelled "main" showing a local page, and only when
 * access_list() holds that exact plugin and command pair.
 */
#include "tovel/shell/access_list.hpp"

#include <algorithm>

namespace tovel::shell {

bool is_allowed(std::string_view plugin, std::string_view command, std::string_view window_label, bool local_page) {
  if (window_label != "main" || !local_page) return false;
  auto allowed = access_list();
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const AllowedCommand& a) { return a.plugin == plugin && a.command == command; });
}

}  // namespace tovel::shell
