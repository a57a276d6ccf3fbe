#pragma once
// Local files over loopback HTTP, as the browser bridge and the window's media server both serve them: the
// answers to "GET /asset/<percent-encoded absolute path>" with their ranges, read from the file as the
// connection takes them.

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "tovel/shell/file_tickets.hpp"
#include "tovel/shell/local_files.hpp"

namespace tovel::shell::detail {

// Local files are served below this path, followed by the percent-encoded absolute path.
inline constexpr std::string_view kLocalPrefix = "/asset";

// Answers a request for a local file of `scope` under kLocalPrefix: the file or the range asked for (206, 416),
// 403 outside the scope, 404 for a missing one. With `only` set (a ticket's file), any other file is 401.
void answer_local_file(const httplib::Request& req, httplib::Response& res, const LocalScope& scope,
                       const std::optional<std::filesystem::path>& only);

}  // namespace tovel::shell::detail
