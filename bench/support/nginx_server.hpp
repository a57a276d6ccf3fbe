#pragma once
// nginx serving a folder on 127.0.0.1, the benchmarks' file server: it sends
// from the page cache with sendfile on a few worker processes, so that it is
// never what a download waits for. HTTP/1.1 on one port and, given a
// certificate, HTTP/2 over TLS on another. A latency, when asked for, is added
// to every request by a timer in nginx (the echo module's `echo_sleep`), so
// requests wait side by side, never in turn.
//
// Needs Debian's `nginx`, and `libnginx-mod-http-echo` for a latency. The
// server runs until the object is destroyed (or the benchmark ends).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tovel::bench {

struct NginxOptions {
  std::filesystem::path root;                 // the folder served
  int http_port = 0;                          // 0: a free one
  int https_port = 0;                         // used when a certificate is given; 0: a free one
  std::filesystem::path cert_file, key_file;  // HTTPS (HTTP/2, or HTTP/1.1 by ALPN) when set
  std::chrono::milliseconds latency{0};       // before every answer
  int workers = 4;
  std::string cpus;  // `taskset -c` list the server runs on; empty: any
};

class NginxServer {
 public:
  explicit NginxServer(NginxOptions options);  // throws when nginx does not come up
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::string http_url() const;   // "http://127.0.0.1:<port>"
  std::string https_url() const;  // "https://127.0.0.1:<port>"; empty without a certificate

  // Connections accepted and requests answered so far, from nginx's own
  // counters (the question itself counts as one of each).
  struct Counters {
    std::uint64_t connections = 0;
    std::uint64_t requests = 0;
  };
  Counters counters() const;

  // A port on 127.0.0.1 that nothing listens on at this moment.
  static int free_port();

 private:
  void stop();

  NginxOptions options_;
  std::filesystem::path prefix_;
  pid_t pid_ = -1;
};

}  // namespace tovel::bench
