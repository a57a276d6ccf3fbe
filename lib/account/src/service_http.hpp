#pragma once
// How the sign-in code talks to outside services: through the one HTTP client,
// with a cap on how much of an answer is kept (a hostile or broken service
// cannot make the launcher hold an endless body), every failure of the
// exchange or of the answer's form turned into the account error `Network`.

#include <atomic>
#include <cstddef>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tovel/account/error.hpp"
#include "tovel/core/json.hpp"
#include "tovel/http/client.hpp"

namespace tovel::account::detail {

// Sign-in answers are a few kilobytes; skins and capes are small PNG files.
inline constexpr std::size_t kAnswerCap = 4u << 20;
inline constexpr std::size_t kImageCap = 2u << 20;

struct Answer {
  long status = 0;
  std::string body;
};

// Sends the request and keeps at most `cap` bytes of the body; a longer body is `Network`.
AccountResult<Answer> exchange(const http::Request& request, std::size_t cap = kAnswerCap);

// Only the status of the answer; its body is read and dropped, however long.
AccountResult<long> exchange_status(const http::Request& request);

// The answer read as one JSON value, whatever its status.
AccountResult<core::Json> exchange_json(const http::Request& request);

// The answer read as one record of type T, whatever its status.
template <class T>
AccountResult<T> exchange_record(const http::Request& request) {
  auto answer = exchange(request);
  if (!answer) return std::unexpected(answer.error());
  auto value = core::parse_json<T>(answer->body);
  if (!value) return std::unexpected(AccountError::with(AccountErrorKind::Network, value.error().text()));
  return std::move(*value);
}

http::Request post_json(std::string url, const core::OJson& body, std::stop_token stop = {});
http::Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& form,
                        std::stop_token stop = {});

// "data:image/png;base64," and the bytes in Base64 without padding.
std::string image_data_url(std::string_view bytes);

// The image at `url` as a data URL, or nothing when it cannot be fetched, is
// too large, or the server answered with an error status (its error page is no image).
std::optional<std::string> fetch_image(const std::string& url, std::stop_token stop = {});

// Runs fn(0) .. fn(count - 1) with at most `limit` running at once, each on a
// thread of its own, a new one starting as one ends. Callers keep results by
// index, so they come back in request order whatever order the work ends in.
template <class Fn>
void run_bounded(std::size_t count, std::size_t limit, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) fn(i);
  };
  std::vector<std::jthread> workers;
  for (std::size_t w = 1; w < std::min(count, limit); ++w) workers.emplace_back(worker);
  if (count > 0) worker();
}

}  // namespace tovel::account::detail
