#pragma once
// Every request of the accounts area to an outside service (Microsoft, Xbox,
// the game services, Yggdrasil servers, skin and cape images) ends by one
// deadline. A server that sends a byte now and then never trips the client's
// stall limit and would otherwise hold a command, or an account's refresh
// turn, for days. A request past the deadline answers `Network`.

#include <chrono>

namespace tovel::account {

inline constexpr std::chrono::milliseconds kDefaultRequestDeadline{60'000};

// The deadline of every account request started from now on; tests shorten it.
void set_request_deadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds request_deadline();

}  // namespace tovel::account
