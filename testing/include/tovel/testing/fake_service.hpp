#pragma once
// Loopback fake HTTP services for tests: a server on 127.0.0.1 at a free port
// that records every request and answers from routes set by the test. A reply
// can carry any status, stall before answering, trickle its body in small
// pieces or cut the body off part-way.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tovel::testing {

struct RecordedRequest {
  std::string method;
  std::string path;                                 // without the query
  std::string query;                                // raw, without "?"
  std::string raw_path;                             // the path as sent, escapes kept
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remote_port;  // tells connections apart
};

struct Reply {
  int status = 200;
  std::string body;
  std::multimap<std::string, std::string> headers;
  std::string content_type = "application/json";
  std::chrono::milliseconds stall{0};          // before the status line
  std::size_t trickle_bytes = 0;               // > 0: send the body this many bytes at a time
  std::chrono::milliseconds trickle_pause{0};  // pause between pieces
  std::optional<std::size_t> cut_after;        // close the connection after this many body bytes
  bool chunked = false;                        // no Content-Length: the body goes in chunks
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class ThrowawayCa;

class FakeService {
 public:
  FakeService();
  // Speaks HTTPS with the server certificate of `ca`.
  explicit FakeService(const ThrowawayCa& ca);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>" ("https://" over TLS)
  std::string base_url() const;
  int port() const { return port_; }

  // Answers METHOD PATH (exact path, any query). Later routes of the same key replace earlier ones.
  void on(const std::string& method, const std::string& path, Handler handler);
  void on(const std::string& method, const std::string& path, Reply reply);
  // Answers every request no route matched (default: 404).
  void fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  void clear_requests();
  // Distinct client ports seen: the number of connections opened.
  std::size_t connection_count() const;
  // How long an idle kept connection waits for its next request (1 s unless
  // changed); call before the first request.
  void keep_idle_connections_for(std::chrono::seconds timeout);

 private:
  void start();
  void serve(const RecordedRequest& req, void* response);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string scheme_ = "http";
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tovel::testing
