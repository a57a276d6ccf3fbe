#pragma once
// The launcher's one HTTP client. Every request of the process goes through
// it: one libcurl share handle keeps connections, DNS answers and TLS sessions
// for everyone; only http and https are spoken (downloaded data holds URLs,
// and a redirect to file:// or any other scheme is refused); redirects are
// followed; connecting has a time-out and a stalled transfer is aborted.
// Request bodies, form values and tokens are never logged.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "tovel/core/error.hpp"

namespace tovel::http {

inline constexpr std::string_view kUserAgent = "TovelApps/0.0.0";

// Set once, by the first configuration load that ends without error; later offers are ignored.
class ProxyChoice {
 public:
  void offer(bool use_system_proxy);
  std::optional<bool> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<bool> value_;
};

// The process-wide choice the shared client is built with.
ProxyChoice& use_system_proxy();
inline void offer_use_system_proxy(bool value) { use_system_proxy().offer(value); }

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::stop_token stop;                  // cancels the transfer at once
  std::chrono::milliseconds timeout{0};  // whole request; 0: none (stalls are still aborted)
  // Off for a request that carries a secret meant for one host only: the
  // caller then sees the redirect (Response::redirect_url) and decides.
  bool follow_redirects = true;
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  std::string url;           // after redirects
  std::string redirect_url;  // where a redirect not followed points, absolute; empty otherwise

  // The first header of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class ErrorKind {
  InvalidUrl,  // not an absolute http(s) URL
  Scheme,      // another scheme, also through a redirect
  Connect,     // name resolution or connection failed
  Timeout,     // connect time-out, whole-request time-out or a stalled transfer
  Transfer,    // the exchange broke off or could not be read
  Aborted,     // cancelled through the stop token or the body callback
};

// The carried text is the whole sentence ("operation timed out: ..."), which
// the modules above wrap into their own errors.
inline constexpr std::array<core::KindRow<ErrorKind>, 6> kErrorKinds{{
    {ErrorKind::InvalidUrl, "InvalidUrl", true, ""},
    {ErrorKind::Scheme, "Scheme", true, ""},
    {ErrorKind::Connect, "Connect", true, ""},
    {ErrorKind::Timeout, "Timeout", true, ""},
    {ErrorKind::Transfer, "Transfer", true, ""},
    {ErrorKind::Aborted, "Aborted", true, ""},
}};
constexpr const auto& kind_rows(ErrorKind) { return kErrorKinds; }

using Error = core::Error<ErrorKind>;

struct ClientOptions {
  bool use_system_proxy = true;
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{30};  // abort when under 1 byte/s for this long
  // Certificates are checked against this bundle instead of the system's store
  // when set (tests trust the throw-away authority of their loopback services).
  std::filesystem::path ca_file;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a request and receives the whole body.
  std::expected<Response, Error> send(const Request& request) const;

  // Sends a request and hands the body over piece by piece; `on_data` returns
  // false to stop. The returned response has no body.
  std::expected<Response, Error> stream(const Request& request,
                                        const std::function<bool(std::string_view)>& on_data) const;

  // The same; `on_head` first sees the final status and headers (no body
  // yet) once the body begins, and returns false to stop before any of it.
  std::expected<Response, Error> stream(const Request& request, const std::function<bool(const Response&)>& on_head,
                                        const std::function<bool(std::string_view)>& on_data) const;

  // Where an easy handle that the caller drives keeps its connections.
  enum class Connections {
    Shared,  // the process-wide cache, reused by every request
    // The cache of the multi handle it is added to, so that the multi's
    // limits and its waiting for a connection to multiplex on count only its
    // own transfers (with a shared cache, a transfer waiting on another
    // multi's connection is never woken). DNS answers and TLS sessions are
    // still shared, so a new connection resumes an earlier session.
    OwnMulti,
  };

  // Puts the client's settings and share handle on an easy handle that the
  // caller drives itself (the download engine's multi loop).
  void configure(CURL* easy, Connections connections = Connections::Shared) const;

  // Turns a libcurl result of an easy handle configured here into an Error.
  static Error error_from(int curl_code, const char* detail);

  const ClientOptions& options() const { return options_; }

 private:
  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// Builds a client with the choice's value, logging which proxy it uses.
std::unique_ptr<Client> build_http_client(const ProxyChoice& choice);

// The shared client, built on first use.
const Client& client();

}  // namespace tovel::http
