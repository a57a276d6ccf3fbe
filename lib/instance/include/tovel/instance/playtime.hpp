#pragma once
// Play time and last-played time, worked out on demand: the launcher keeps no
// counter. Play time comes from the time stamps of the game's own log lines,
// the last-played time from the header the launch writes into the start script.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "tovel/instance/instance_error.hpp"
#include "tovel/platform/platform.hpp"

namespace tovel::instance {

// Seconds since midnight from a line's "[HH:MM:SS]" prefix.
std::optional<std::uint32_t> parse_log_time(std::string_view line);

// The span of one log file: `latest.log` is plain text, every other file a
// rotated gzip log. The span runs from the first time stamp to the last later
// one; a file that cannot be read adds nothing.
std::uint64_t log_file_playtime(const std::filesystem::path& file);

// The sum over the regular files of `<instance_dir>/logs`, read in parallel;
// Io when that folder cannot be listed.
std::expected<std::uint64_t, InstanceError> calculate_playtime(const std::filesystem::path& instance_dir);

// The start script of `family` in `<instance_dir>/.cache`.
std::filesystem::path start_script_path(const std::filesystem::path& instance_dir, platform::OsFamily family);

// Milliseconds since the epoch from the start script's header; absent when
// there is no script or no readable header in its first ten lines.
std::optional<std::uint64_t> read_last_played(const std::filesystem::path& instance_dir,
                                              platform::OsFamily family = platform::platform_info().os_family);

}  // namespace tovel::instance
