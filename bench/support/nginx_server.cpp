/*
 * Runs a private nginx on loopback for the length of one object's life, serving a folder over HTTP
 * and, when a certificate is given, HTTPS. The constructor settles the ports, writes a
 * configuration into a new temporary folder, spawns nginx and returns only once its ports accept
 * connections. From then on pid_ and prefix_ stand for what has to be undone, and stop() ends the
 * process before it deletes the folder. The counters are read back over HTTP from nginx's own
 * status page.
 */
#include "nginx_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tovel/http/client.hpp"

extern char** environ;

namespace tovel::bench {

namespace fs = std::filesystem;

namespace {

// One connection attempt: it succeeds only if something is listening on the port. A failed socket
// call counts as not listening.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::string config_text(const NginxOptions& o, const fs::path& prefix) {
  std::ostringstream c;
  const std::string p = prefix.string();
  // load_module has to stand ahead of the events and http blocks, or nginx refuses the
  // configuration.
  if (o.latency.count() > 0) c << "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n";
  // Workers run as the benchmark's user, who may read the folder (nginx
  // started by root would otherwise hand them to an unprivileged one).
  if (::geteuid() == 0) c << "user root;\n";
  c << "daemon off;\nmaster_process on;\nworker_processes " << o.workers << ";\n"
    << "pid " << p << "/nginx.pid;\nerror_log " << p << "/error.log warn;\n"
    << "events { worker_connections 8192; }\n"
    << "http {\n  access_log off;\n  default_type application/octet-stream;\n  types {}\n";
  // Moves the temporary paths from nginx's built-in locations, which an ordinary user may not be
  // able to write, into the private folder.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c << "  " << temp << "_temp_path " << p << "/tmp;\n";
  }
  c << "  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
    << "  keepalive_requests 1000000;\n  keepalive_timeout 60s;\n  http2_max_concurrent_streams 256;\n"
    << "  server {\n    listen 127.0.0.1:" << o.http_port << ";\n";
  if (!o.cert_file.empty()) {
    c << "    listen 127.0.0.1:" << o.https_port << " ssl http2;\n"
      << "    ssl_certificate " << o.cert_file.string() << ";\n"
      << "    ssl_certificate_key " << o.key_file.string() << ";\n";
  }
  c << "    root " << o.root.string() << ";\n"
    << "    location = /nginx-status { stub_status; }\n";
  // echo_sleep takes seconds, so a latency count of 25 is written as 0.025; dividing by 1000.0
  // keeps the fraction. The exact match on /nginx-status wins over this location, so reading the
  // counters is not delayed.
  if (o.latency.count() > 0) {
    // A timer in the worker's event loop: every request waits its own time.
    c << "    location / { echo_sleep " << o.latency.count() / 1000.0 << "; echo_exec @file; }\n"
      << "    location @file { }\n";
  }
  c << "  }\n}\n";
  return c.str();
}

}  // namespace

// Binding with port 0 lets the kernel choose a free port, and getsockname tells which. The socket
// is closed again so that nginx can bind the port itself.
int NginxServer::free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)) {
  // Ports must be settled before config_text writes them into the file.
  if (options_.http_port == 0) options_.http_port = free_port();
  if (!options_.cert_file.empty() && options_.https_port == 0) options_.https_port = free_port();
  std::string pattern = (fs::temp_directory_path() / "tovel-bench-nginx-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  prefix_ = pattern;
  fs::create_directories(prefix_ / "tmp");
  std::ofstream(prefix_ / "nginx.conf") << config_text(options_, prefix_);

  const auto conf = (prefix_ / "nginx.conf").string();
  const auto prefix = prefix_.string() + "/";
  const auto startup_log = (prefix_ / "error.log").string();
  std::vector<const char*> argv;
  // taskset replaces itself with nginx, and "daemon off" keeps nginx in the foreground, so pid_ is
  // the nginx master either way.
  if (!options_.cpus.empty()) argv = {"taskset", "-c", options_.cpus.c_str()};
  for (const char* a : {"nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", startup_log.c_str()})
    argv.push_back(a);
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
    throw std::runtime_error("cannot start nginx (Debian packages nginx, libnginx-mod-http-echo)");
  }
  // Waits up to about 5 seconds, 500 tries 10 ms apart. If nginx has already exited, waitpid reaps
  // it and pid_ is reset, so stop() cannot signal a process number that is no longer ours.
  for (int i = 0; i < 500; ++i) {
    if (accepts(options_.http_port) && (options_.cert_file.empty() || accepts(options_.https_port))) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The log is read before stop() deletes it. stop() is called by hand because a constructor that
  // throws never reaches the destructor.
  std::ifstream log(prefix_ / "error.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  stop();
  throw std::runtime_error("nginx did not come up: " + text);
}

NginxServer::~NginxServer() { stop(); }

// Waits for nginx to exit before removing its folder. Resetting pid_ and prefix_ makes a second
// call do nothing, and the error code keeps a failed removal from throwing out of the destructor.
void NginxServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::error_code ec;
  if (!prefix_.empty()) fs::remove_all(prefix_, ec);
  prefix_.clear();
}

std::string NginxServer::http_url() const { return "http://127.0.0.1:" + std::to_string(options_.http_port); }

std::string NginxServer::https_url() const {
  return options_.cert_file.empty() ? std::string() : "https://127.0.0.1:" + std::to_string(options_.https_port);
}

// Gives default counters when the request fails or the status is not 200. The status request is
// itself counted by nginx.
NginxServer::Counters NginxServer::counters() const {
  http::Request request;
  request.url = http_url() + "/nginx-status";
  auto response = http::client().send(request);
  Counters c;
  if (!response || response->status != 200) return c;
  // "Active connections: N \nserver accepts handled requests\n A H R \n..."
  std::istringstream in(response->body);
  std::string line;
  // Skips the two heading lines. From " 10 10 250" the third line then gives 10 connections and
  // 250 requests; the middle number is read only to get past it.
  std::getline(in, line);
  std::getline(in, line);
  std::uint64_t handled = 0;
  in >> c.connections >> handled >> c.requests;
  return c;
}

}  // namespace tovel::bench
