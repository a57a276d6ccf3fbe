#pragma once
// Launch statistics: one entry per successful game start in
// `<root>/statistics.json`, oldest first, answered to the interface's activity chart.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tovel/account/account.hpp"
#include "tovel/core/json_fwd.hpp"
#include "tovel/core/uuid.hpp"

namespace tovel::statistics {

// The account that launched: its kind and one UUID (a Yggdrasil account's
// `identifier`, not its game profile's id). Written {"<Kind>": "<uuid>"}.
struct StatisticsProfile {
  account::AccountKind kind = account::AccountKind::Offline;
  core::Uuid uuid;
  bool operator==(const StatisticsProfile&) const = default;
};

struct StatisticsEntry {
  StatisticsProfile profile;
  std::string instance_id;
  std::uint64_t launch_at_unix_secs = 0;
  bool operator==(const StatisticsEntry&) const = default;
};

StatisticsProfile profile_of(const account::Account& account);

core::JsonResult<void> read_value(core::JsonReader& r, StatisticsProfile& out);
core::JsonResult<void> read_value(core::JsonReader& r, StatisticsEntry& out);
void to_json(core::OJson& j, const StatisticsProfile& v);
void to_json(core::OJson& j, const StatisticsEntry& v);

struct StatisticsError {
  enum class Kind { Io, JsonParse };
  Kind kind = Kind::Io;
  std::string message;  // the inner error's display text
  bool operator==(const StatisticsError&) const = default;
};

core::OJson to_error_record(const StatisticsError& error);

// A file larger than this is not read (it cannot be what the launcher wrote
// in any plausible number of launches, and reading it would stall the launch).
inline constexpr std::size_t kMaxStatisticsBytes = std::size_t{64} << 20;

std::filesystem::path statistics_path(const std::filesystem::path& data_root);

// Io for a missing or unreadable file (a FIFO or folder in its place
// included), JsonParse for one that is not an array of entries.
std::expected<std::vector<StatisticsEntry>, StatisticsError> read_statistics(const std::filesystem::path& file);

// The pretty form: two-blank indentation, no line end after "]".
std::string serialize_statistics(const std::vector<StatisticsEntry>& entries);

// Appends one entry, the file replaced atomically. A file that exists but
// cannot be read as statistics is moved aside as `statistics.json.broken-<secs>`
// first, so a damaged history is never wiped. Appends of every process on the
// data folder are serialised by a lock beside the file.
std::expected<void, StatisticsError> append_launch_statistics(const std::filesystem::path& file,
                                                              const account::Account& account,
                                                              const std::string& instance_id,
                                                              std::uint64_t now_unix_secs);

// The current Unix time in whole seconds; a clock before 1970 is fatal
// ("Incorrect system time").
std::uint64_t unix_now_secs();

}  // namespace tovel::statistics
