#pragma once
// The start script written into the instance before every launch: a record
// of the exact command line (and, by its header, of the launch time) that
// the launcher then runs.
//
// Every element is quoted for its shell, so paths and settings can never
// change what the script does: POSIX single quotes, or for batch files double
// quotes with "%" doubled (a `"`, CR, LF or NUL cannot be written safely and
// is refused). An element wrapped in one pair of double quotes (the legacy
// argument templates store them so) loses that pair first. The access token
// is never written into the script: on a command line the script reads it
// from an environment variable; for Java 9 and later the script names an
// argument file that holds the elements instead (tovel/launch/argument_file.hpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovel/launch/error.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::launch {

inline constexpr std::string_view kAccessTokenVariable = "TOVEL_ACCESS_TOKEN";

struct StartScript {
  platform::OsFamily family = platform::OsFamily::Linux;
  std::filesystem::path instance_dir;
  std::filesystem::path java;
  std::vector<std::string> args;
  std::string execute_before_launch;  // the player's own command, written as it stands
  std::string wrap_command;           // likewise
  std::uint64_t created_at_ms = 0;
  // When set, Java reads `args` from this file and the command line is "java @<file>".
  std::optional<std::filesystem::path> argument_file;
};

// "'text'" with every "'" written as '\''.
std::expected<std::string, LaunchError> posix_quote(std::string_view element);
std::expected<std::string, LaunchError> batch_quote(std::string_view element);

std::expected<std::string, LaunchError> start_script_text(const StartScript& script);

// The elements in Java's argument-file form, one to a line, the access token
// in the clear where the vector stands for it: each element in double quotes,
// "\" and '"' escaped, line breaks, tabs and form feeds as escapes (a NUL is refused).
std::expected<std::string, LaunchError> java_argument_file_text(const std::vector<std::string>& args,
                                                                std::string_view access_token);

// Writes the script (0700) to `<instance>/.cache/tovel-launch.sh` (or `.bat`).
std::expected<std::filesystem::path, LaunchError> write_start_script(const StartScript& script);

// Milliseconds since the epoch; a clock before 1970 is fatal ("Internal error").
std::uint64_t unix_now_ms();

}  // namespace tovel::launch
