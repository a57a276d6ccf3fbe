#include "tovel/shell/media_server.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "local_http.hpp"
#include "tovel/core/url.hpp"

namespace tovel::shell {

// scope, page_origin and port are set before the listening thread starts and not changed
// afterwards, so request threads read them without a lock.
struct MediaServer::Impl {
  std::shared_ptr<const LocalScope> scope;
  std::string page_origin;
  FileTickets tickets;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  std::string origin() const { return fmt::format("http://127.0.0.1:{}", port); }

  void answer(const httplib::Request& req, httplib::Response& res) {
    // Another site's page reaching the port through a name of its own (DNS rebinding), or any other origin.
    if (req.get_header_value("Host") != fmt::format("127.0.0.1:{}", port) ||
        (req.has_header("Origin") && req.get_header_value("Origin") != page_origin)) {
      res.status = 403;
      res.set_content("forbidden", "text/plain");
      return;
    }
    if (req.has_header("Origin")) {
      res.set_header("Access-Control-Allow-Origin", page_origin);
      res.set_header("Vary", "Origin");
    }
    // A preflight is answered before the ticket lookup. Allowing Range lets the page ask for parts
    // of a file across origins.
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", "GET");
      res.set_header("Access-Control-Allow-Headers", "Range");
      return;
    }
    // A hit also extends the ticket's life. The file it returns limits the answer to that file,
    // even if the URL's path names another one in scope.
    auto admits = tickets.admits(req.get_param_value("ticket"));
    if (!admits) {
      res.status = 401;
      res.set_content("unauthorized", "text/plain");
      return;
    }
    detail::answer_local_file(req, res, *scope, admits);
  }
};

MediaServer::MediaServer(std::shared_ptr<const LocalScope> scope, std::string page_origin)
    : impl_(std::make_unique<Impl>()) {
  impl_->scope = std::move(scope);
  impl_->page_origin = std::move(page_origin);
  auto& s = impl_->server;
  s.set_tcp_nodelay(true);
  s.set_keep_alive_timeout(1);
  // One track plays at a time; its element holds a connection or two.
  s.new_task_queue = [] { return new httplib::ThreadPool(4); };
  // Nothing here takes a body.
  s.set_payload_max_length(0);
  // The handler and the thread capture `this`, so the object must stay at its address while the
  // server runs.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->answer(req, res); };
  s.Get(std::string(detail::kLocalPrefix) + "/.*", handler);
  s.Options(std::string(detail::kLocalPrefix) + "/.*", handler);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("the media server cannot listen on 127.0.0.1");
  // The port is bound by now. The wait below lets the constructor return only once the server
  // runs, so a stop() straight afterwards meets a running server.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MediaServer::~MediaServer() { stop(); }

// May be called again: the joinable test makes the destructor's call after an explicit stop() skip
// the join.
void MediaServer::stop() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string MediaServer::origin() const { return impl_->origin(); }

// The URL carries the path as given, while the ticket holds its resolved form; the two are
// compared after the request's path has been resolved in turn. A relative path is refused as
// Outside before any ticket is issued.
std::expected<std::string, ScopeMiss> MediaServer::address(const std::filesystem::path& file) {
  if (!file.is_absolute()) return std::unexpected(ScopeMiss::Outside);
  auto ticket = impl_->tickets.issue(*impl_->scope, file);
  if (!ticket) return std::unexpected(ticket.error());
  return fmt::format("{}{}/{}?ticket={}", impl_->origin(), detail::kLocalPrefix, core::percent_encode(file.string()),
                     *ticket);
}

}  // namespace tovel::shell
