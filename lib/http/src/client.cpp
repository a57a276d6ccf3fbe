/*
 * Runs HTTP requests over libcurl with one set of rules and shared caches. A Client owns two share
 * handles, and configure() puts one of them and the common settings on an easy handle. send() and
 * the short stream() both end in the long stream(), which checks the URL, performs the transfer on
 * the calling thread and turns the outcome into a Response or an Error; on_body and on_progress
 * reach that request's state through a Transfer. client() builds the process-wide instance on
 * first use from the proxy choice, so that choice has to be offered before then.
 */
#include "tovel/http/client.hpp"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "tovel/core/log.hpp"
#include "tovel/core/url.hpp"

namespace tovel::http {

// The first value wins, under the lock. An offer made after client() has built its instance no
// longer affects it, because the choice is read only at that moment.
void ProxyChoice::offer(bool use_system_proxy) {
  std::lock_guard lock(mutex_);
  if (!value_) value_ = use_system_proxy;
}

std::optional<bool> ProxyChoice::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

ProxyChoice& use_system_proxy() {
  static ProxyChoice choice;
  return choice;
}

// Scans in arrival order and returns a copy of the first match; for a header sent several times,
// the others are found only in headers.
std::optional<std::string> Response::header(std::string_view name) const {
  auto eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The casts matter: std::tolower is undefined for negative values, which a plain char can
      // hold.
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  };
  for (const auto& [k, v] : headers) {
    if (eq(k, name)) return v;
  }
  return std::nullopt;
}

// The share handles and the locks libcurl asks for around their shared data:
// one with everything, one without connections (Connections::OwnMulti).
struct Client::Shared {
  // libcurl is given this object's address as callback data, so a Handle must stay where it was
  // built; the mutexes already rule out copying and moving. Each kind of shared data has its own
  // mutex, so a DNS lookup does not wait for the connection cache.
  struct Handle {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    explicit Handle(bool connections) {
      share = curl_share_init();
      // The access mode is ignored, so readers exclude each other too. The unary plus turns the
      // lambda into a plain function pointer, which a variadic call needs.
      curl_share_setopt(
          share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
            static_cast<Handle*>(self)->locks[data].lock();
          });
      curl_share_setopt(
          share, CURLSHOPT_UNLOCKFUNC,
          +[](CURL*, curl_lock_data data, void* self) { static_cast<Handle*>(self)->locks[data].unlock(); });
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      if (connections) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // libcurl refuses to free a share that is still in use, so easy handles set up by configure()
    // must be cleaned up before the Client goes.
    ~Handle() { curl_share_cleanup(share); }
  };
  Handle all{true};
  Handle without_connections{false};
};

namespace {

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The local static makes the initialisation happen once, even when several threads arrive
// together.
void ensure_global_init() { static GlobalInit init; }

// What the callbacks need to know about one request. It lives on the stack of stream() and only
// borrows the request, the handle and the two functions; a null function pointer means the caller
// passed none.
struct Transfer {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  Response response;
  const std::function<bool(const Response&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_data = nullptr;
  bool head_seen = false;
  bool stopped_by_callback = false;
};

// The headers of the final response (after redirects), in the order they came.
std::vector<std::pair<std::string, std::string>> response_headers(CURL* easy) {
  std::vector<std::pair<std::string, std::string>> out;
  // Minus one selects the last request of a redirect chain. Names and values are copied because
  // libcurl owns the entries it returns.
  curl_header* h = nullptr;
  while ((h = curl_easy_nextheader(easy, CURLH_HEADER, -1, h)) != nullptr) out.emplace_back(h->name, h->value);
  return out;
}

// Called for each piece of the body. Returning any number other than the piece's size makes
// libcurl end the transfer with a write error, which is how both callbacks stop it. on_head runs
// at most once, before the first piece; without on_data the pieces collect in response.body.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view piece(data, size * n);
  if (t->on_head && !t->head_seen) {
    // Bodies of redirects are not handed over, so the headers here are the final response's.
    t->head_seen = true;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
    char* effective = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) t->response.url = effective;
    t->response.headers = response_headers(t->easy);
    if (!(*t->on_head)(t->response)) {
      t->stopped_by_callback = true;
      return 0;
    }
  }
  if (t->on_data) {
    if (!(*t->on_data)(piece)) {
      t->stopped_by_callback = true;
      return 0;
    }
  } else {
    t->response.body.append(piece);
  }
  return piece.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero result makes libcurl abort the transfer. It also calls this while no data moves, so
  // a stalled request can be cancelled.
  return t->request->stop.stop_requested() ? 1 : 0;
}

}  // namespace

Client::Client(ClientOptions options) : options_(options) {
  // Must come before Shared is built, since its constructor already calls libcurl.
  ensure_global_init();
  shared_ = std::make_unique<Shared>();
}

Client::~Client() = default;

void Client::configure(CURL* easy, Connections connections) const {
  curl_easy_setopt(easy, CURLOPT_SHARE,
                   connections == Connections::Shared ? shared_->all.share : shared_->without_connections.share);
  // The view comes from a string literal, so data() ends in the zero byte libcurl relies on.
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent.data());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count() * 1000));
  // These two work together: under 1 byte per second for stall_timeout seconds (30 by default)
  // ends the transfer as a time-out, however long the whole download may take.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 60L);
  // Idle connections kept for reuse (libcurl keeps 5 unless told); nearly all
  // of the launcher's requests go to a handful of hosts.
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 200L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  if (!options_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (!options_.use_system_proxy) {
    // No proxy at all, not even one named by the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
}

// Prefers the text libcurl wrote for this transfer and falls back to the general one for the code
// when detail is null or empty.
Error Client::error_from(int code, const char* detail) {
  auto c = static_cast<CURLcode>(code);
  std::string text = detail && *detail ? std::string(detail) : std::string(curl_easy_strerror(c));
  switch (c) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl also answers this when a server speaks something other than
      // HTTP ("Received HTTP/0.9 when not allowed"); only a refused scheme
      // names a protocol, and anything else is the server's fault.
      if (!detail || !*detail || text.starts_with("Protocol \"")) {
        return {ErrorKind::Scheme, "unsupported URL scheme: " + text};
      }
      return {ErrorKind::Transfer, "error during transfer: " + text};
    case CURLE_URL_MALFORMAT:
      return {ErrorKind::InvalidUrl, "invalid URL: " + text};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return {ErrorKind::Connect, "error sending request: " + text};
    case CURLE_OPERATION_TIMEDOUT:
      return {ErrorKind::Timeout, "operation timed out: " + text};
    // These codes come from a progress or body callback that stopped the transfer, so they count
    // as a cancellation.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return {ErrorKind::Aborted, "request aborted"};
    default:
      return {ErrorKind::Transfer, "error during transfer: " + text};
  }
}

std::expected<Response, Error> Client::stream(const Request& request,
                                              const std::function<bool(std::string_view)>& on_data) const {
  return stream(request, nullptr, on_data);
}

std::expected<Response, Error> Client::stream(const Request& request,
                                              const std::function<bool(const Response&)>& on_head,
                                              const std::function<bool(std::string_view)>& on_data) const {
  // A bad address or a foreign scheme is answered before any handle exists, so these early returns
  // have nothing to release. Later redirects are held to the same schemes by configure().
  auto url = core::Url::parse(request.url);
  if (!url) return std::unexpected(Error{ErrorKind::InvalidUrl, "invalid URL: " + url.error().message});
  if (url->scheme() != "http" && url->scheme() != "https") {
    return std::unexpected(Error{ErrorKind::Scheme, "unsupported URL scheme: " + url->scheme()});
  }
  CURL* easy = curl_easy_init();
  if (!easy) return std::unexpected(Error{ErrorKind::Transfer, "could not start a transfer"});
  configure(easy);
  Transfer t;
  t.request = &request;
  t.easy = easy;
  t.on_head = on_head ? &on_head : nullptr;
  t.on_data = on_data ? &on_data : nullptr;
  // Zeroed so that an empty text means libcurl gave no detail. Like t and address, it must outlive
  // the transfer.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  // The address as checked above, in libcurl's own spelling of it.
  std::string address = url->str();
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this line on_progress would not run and the stop
  // token would have no effect.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  // Overrides what configure() set, so it has to come after it.
  if (!request.follow_redirects) curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (request.timeout.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.method == "HEAD") {
    // Naming HEAD as a custom method would change only the word sent, and libcurl would still wait
    // for a body.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
    // request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  }
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : request.headers) {
    headers = curl_slist_append(headers, fmt::format("{}: {}", k, v).c_str());
  }
  // A header name with no value removes the one libcurl would add itself; otherwise a larger body
  // could be held back while it waits for the server's go-ahead.
  if (request.body) headers = curl_slist_append(headers, "Expect:");
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Both address pointers refer to memory of the easy handle, so they and the headers are copied
  // into the response before the cleanup below.
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  t.response.status = status;
  if (effective) t.response.url = effective;
  char* redirect = nullptr;
  if (!request.follow_redirects && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
    t.response.redirect_url = redirect;
  }
  t.response.headers = response_headers(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  if (rc != CURLE_OK) {
    // Checked before the code is translated, so a request that fails after a stop was asked for
    // reports Aborted whatever libcurl says. One that completed is still returned, even if a stop
    // came late.
    if (t.stopped_by_callback || request.stop.stop_requested()) {
      return std::unexpected(Error{ErrorKind::Aborted, "request aborted"});
    }
    return std::unexpected(error_from(rc, errbuf));
  }
  return std::move(t.response);
}

// With neither callback set, on_body gathers the whole body in memory.
std::expected<Response, Error> Client::send(const Request& request) const { return stream(request, nullptr, nullptr); }

std::unique_ptr<Client> build_http_client(const ProxyChoice& choice) {
  auto flag = choice.get();
  if (!flag) {
    log::warn("shared", "Unable to determine whether to use the system proxy; using the default settings.");
  }
  // No value counts as yes, here and in the options below, so log and behaviour agree.
  if (flag.value_or(true)) {
    log::info("shared", "Using system proxy");
  } else {
    log::info("shared", "Shouldn't use system proxy");
  }
  ClientOptions options;
  options.use_system_proxy = flag.value_or(true);
  return std::make_unique<Client>(options);
}

const Client& client() {
  // Built once, by whichever thread comes first, while others wait; the reference stays valid
  // until the statics are destroyed at exit.
  static const std::unique_ptr<Client> shared = build_http_client(use_system_proxy());
  return *shared;
}

}  // namespace tovel::http
