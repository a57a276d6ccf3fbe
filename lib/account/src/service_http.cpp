/*
 * Wraps the HTTP client for the account code: builders make POST requests, and the exchange
 * functions run them under a common deadline and turn transport errors into Network errors. Answer
 * bodies are collected piece by piece up to a cap, so a large answer cannot fill the memory. The
 * one shared state is the deadline, which is atomic and read anew for every request.
 */
#include "service_http.hpp"

#include <atomic>

#include <fmt/format.h>

#include "tovel/account/requests.hpp"

#include "tovel/core/base64.hpp"
#include "tovel/core/url.hpp"

namespace tovel::account {

namespace {
// Held as a plain count of milliseconds so that it can be changed while other threads send
// requests.
std::atomic<std::chrono::milliseconds::rep> deadline_ms{kDefaultRequestDeadline.count()};
}  // namespace

// Applies to requests started afterwards; a running one keeps the timeout it began with.
void set_request_deadline(std::chrono::milliseconds deadline) { deadline_ms = deadline.count(); }

std::chrono::milliseconds request_deadline() { return std::chrono::milliseconds(deadline_ms.load()); }

}  // namespace tovel::account

namespace tovel::account::detail {

namespace {

http::Request with_deadline(const http::Request& request) {
  http::Request bounded = request;
  auto deadline = request_deadline();
  // The deadline is a ceiling and also the default. With a deadline of 30 s, a timeout of 0 or 60
  // s becomes 30 s, while 5 s stays.
  if (bounded.timeout.count() <= 0 || bounded.timeout > deadline) bounded.timeout = deadline;
  return bounded;
}

}  // namespace

AccountResult<Answer> exchange(const http::Request& request, std::size_t cap) {
  Answer answer;
  bool too_large = false;
  auto response = http::client().stream(with_deadline(request), [&](std::string_view piece) {
    // Tested before the piece is added, so the body never grows past the cap: with a cap of 10 and
    // 8 bytes held, a piece of 3 stops the transfer, while one of 2 still fits.
    if (answer.body.size() + piece.size() > cap) {
      too_large = true;
      return false;
    }
    answer.body.append(piece);
    return true;
  });
  // Comes before the check of `response`, so that a transfer stopped by the cap is reported by its
  // size and not as a general transport error.
  if (too_large) {
    return std::unexpected(
        AccountError::with(AccountErrorKind::Network, fmt::format("the answer is larger than {} bytes", cap)));
  }
  if (!response) return std::unexpected(AccountError::with(AccountErrorKind::Network, response.error().message));
  // The status is passed on unjudged: an HTTP 404 is a successful exchange here, and callers
  // decide what it means.
  answer.status = response->status;
  return answer;
}

AccountResult<long> exchange_status(const http::Request& request) {
  // Accepts and drops the body, so no cap is needed.
  auto response = http::client().stream(with_deadline(request), [](std::string_view) { return true; });
  if (!response) return std::unexpected(AccountError::with(AccountErrorKind::Network, response.error().message));
  return response->status;
}

AccountResult<core::Json> exchange_json(const http::Request& request) { return exchange_record<core::Json>(request); }

http::Request post_json(std::string url, const core::OJson& body, std::stop_token stop) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/json"}};
  r.body = core::dump_compact(body);
  r.stop = std::move(stop);
  return r;
}

http::Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& form,
                        std::stop_token stop) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  r.body = core::form_body(form);
  r.stop = std::move(stop);
  return r;
}

std::string image_data_url(std::string_view bytes) {
  // The type is fixed, not read from the bytes. Without padding, one byte gives two base64
  // characters instead of four.
  return "data:image/png;base64," + core::base64_encode(bytes, core::Base64Padding::Unpadded);
}

std::optional<std::string> fetch_image(const std::string& url, std::stop_token stop) {
  http::Request r;
  r.url = url;
  r.stop = std::move(stop);
  auto answer = exchange(r, kImageCap);
  // Transport error, oversized picture and a status outside 200 to 299 all give nullopt, so
  // callers can simply keep the address they had.
  if (!answer || answer->status < 200 || answer->status >= 300) return std::nullopt;
  return image_data_url(answer->body);
}

}  // namespace tovel::account::detail
