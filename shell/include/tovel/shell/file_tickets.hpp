#pragma once
// Tickets for local files served over loopback HTTP (the browser bridge, the window's media server). A media
// element cannot send a header, and a lasting secret must not stand in an address (addresses land in logs): a
// ticket, handed to the page by a road that is already trusted, admits one file for a while instead.

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tovel/shell/local_files.hpp"

namespace tovel::shell {

// Compares two secrets in a time that does not tell how much of them matched.
bool same_secret(std::string_view a, std::string_view b);

class FileTickets {
 public:
  // A ticket lives this long after its last use, and only so many are kept: enough for a track paused a while,
  // too few and too short-lived to be worth taking from a log.
  static constexpr auto kLife = std::chrono::minutes(15);
  static constexpr std::size_t kMax = 32;

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit FileTickets(Clock now = [] { return std::chrono::steady_clock::now(); }) : now_(std::move(now)) {}

  // A ticket (64 hexadecimal digits) for `path` when `scope` admits it, judged by where it really leads.
  std::expected<std::string, ScopeMiss> issue(const LocalScope& scope, const std::filesystem::path& path);
  // The file a live ticket admits, its life renewed; nothing for an unknown or expired one.
  std::optional<std::filesystem::path> admits(std::string_view secret);

 private:
  struct Ticket {
    std::string secret;
    std::filesystem::path file;  // resolved
    std::chrono::steady_clock::time_point expires;
  };
  Clock now_;
  std::mutex mutex_;
  std::deque<Ticket> tickets_;
};

}  // namespace tovel::shell
