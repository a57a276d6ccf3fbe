/*
 * Runs an HTTP or HTTPS server on a free loopback port, records the requests it gets and answers
 * them from a table of routes. A listening thread hands each connection to a thread of its own,
 * where the request is copied into a RecordedRequest and passed to serve(). There the request is
 * stored and its handler looked up under mutex_, and the handler then runs without the lock.
 * Routes and the fallback go through the same mutex, so they can be changed while the server is
 * running.
 */
#include "tovel/testing/fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <set>
#include <stdexcept>

#include "tovel/testing/throwaway_ca.hpp"
#include "tovel/testing/wait_until.hpp"

namespace tovel::testing {

namespace {

// Each connection is served on a thread of its own for as long as it stays
// open, so a service answers as many requests at once as a client sends:
// httplib's own pool of a few threads would hold every further connection in
// a queue until one of those went idle.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    // Threads that have finished are joined when the next connection arrives, so the list does not
    // grow with every connection ever made.
    reap_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
  }

  void shutdown() override {
    // The workers are taken out under the lock but joined without it, so a slow connection does
    // not keep the mutex held.
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // The caller must hold mutex_. A finished worker has to be joined before the old list is
  // destroyed, since destroying a joinable std::thread ends the process.
  void reap_locked() {
    std::vector<Worker> running;
    for (auto& w : workers_) {
      if (w.done->load())
        w.thread.join();
      else
        running.push_back(std::move(w));
    }
    workers_.swap(running);
  }

  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeService::FakeService(const ThrowawayCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.cert_file().c_str(), ca.key_file().c_str())), scheme_("https") {
  // The SSLServer constructor reports unusable files only through is_valid(), so this has to be
  // asked before start().
  if (!server_->is_valid()) throw std::runtime_error("fake service: bad certificate files");
  start();
}

void FakeService::start() {
  // httplib takes ownership of the queue and deletes it when listening ends.
  server_->new_task_queue = [] { return new ThreadPerConnection; };
  server_->set_tcp_nodelay(true);
  // Short, so that a service ends quickly while a client still holds its connection.
  server_->set_keep_alive_timeout(1);
  // One connection may carry this many requests. A lower limit would push a client that reuses its
  // connection onto a new port, which connection_count() would count as another connection.
  server_->set_keep_alive_max_count(100000);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // For "/a?b=1" the query is "b=1" and raw_path is "/a". Without a '?', q is npos, the query
    // stays empty and substr(0, npos) keeps the whole target.
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.raw_path = req.target.substr(0, q);
    for (const auto& [k, v] : req.headers) {
      std::string lower = k;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      r.headers.emplace(lower, v);
    }
    r.body = req.body;
    r.remote_port = std::to_string(req.remote_port);
    serve(r, &res);
  };
  // HEAD needs no registration because httplib passes HEAD requests to the Get handlers. The
  // recorded method is still "HEAD", so a route set up for "GET" does not answer it.
  for (auto* m : {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"}) {
    std::string method = m;
    if (method == "GET") server_->Get(".*", handle);
    if (method == "POST") server_->Post(".*", handle);
    if (method == "PUT") server_->Put(".*", handle);
    if (method == "DELETE") server_->Delete(".*", handle);
    if (method == "PATCH") server_->Patch(".*", handle);
    if (method == "OPTIONS") server_->Options(".*", handle);
  }
  // Binding comes before the thread starts, so the port is known to base_url() once construction
  // is done.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake service: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Clients may connect as soon as the constructor returns, and the destructor's stop() finds a
  // server that is already running.
  if (!wait_until([&] { return server_->is_running(); })) throw std::runtime_error("fake service: does not listen");
}

FakeService::~FakeService() {
  // stop() makes listen_after_bind() return; without it the join would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

void FakeService::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // A second handler for the same method and path replaces the first. The path is matched without
  // its query string.
  routes_[{method, path}] = std::move(handler);
}

void FakeService::on(const std::string& method, const std::string& path, Reply reply) {
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeService::fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeService::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeService::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeService::keep_idle_connections_for(std::chrono::seconds timeout) {
  server_->set_keep_alive_timeout(timeout.count());
}

std::size_t FakeService::connection_count() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> ports;
  // Requests are told apart by the client's port: three requests over one kept-alive connection
  // count as one. Connections that sent no request, or whose requests were cleared, do not count.
  for (const auto& r : requests_) ports.insert(r.remote_port);
  return ports.size();
}

void FakeService::serve(const RecordedRequest& req, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The request is stored before it is answered, so requests() shows it even while its reply
    // stalls.
    requests_.push_back(req);
    auto it = routes_.find({req.method, req.path});
    if (it != routes_.end()) {
      // The handler is copied so that it can run after the lock is released. It may then call on()
      // or requests() itself, which would deadlock under this non-recursive mutex.
      handler = it->second;
    } else {
      handler = fallback_;
    }
  }
  Reply reply;
  if (handler) {
    reply = handler(req);
  } else {
    reply.status = 404;
    reply.body = "not found";
    reply.content_type = "text/plain";
  }
  if (reply.stall.count() > 0) std::this_thread::sleep_for(reply.stall);
  res.status = reply.status;
  for (const auto& [k, v] : reply.headers) res.set_header(k.c_str(), v);
  if (reply.chunked) {
    // httplib calls the provider after serve() has returned, so the body must be owned by the
    // lambda.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // Without trickle_bytes the whole body goes out as one piece. Ten bytes with trickle_bytes 4
    // go out as 4, 4 and 2, with a pause before the second and third.
    std::size_t piece = reply.trickle_bytes ? reply.trickle_bytes : body->size();
    auto pause = reply.trickle_pause;
    res.set_chunked_content_provider(reply.content_type.c_str(),
                                     [body, piece, pause](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset >= body->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       if (pause.count() > 0 && offset > 0) std::this_thread::sleep_for(pause);
                                       sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                                       return true;
                                     });
    return;
  }
  if (reply.trickle_bytes == 0 && !reply.cut_after) {
    res.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  auto body = std::make_shared<std::string>(std::move(reply.body));
  std::size_t piece = reply.trickle_bytes ? reply.trickle_bytes : body->size();
  auto pause = reply.trickle_pause;
  auto cut = reply.cut_after;
  res.set_content_provider(body->size(), reply.content_type.c_str(),
                           [body, piece, pause, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             // The declared length stays that of the full body, so the client sees
                             // it end early. With 10 bytes, pieces of 4 and a cut at 6, it sends
                             // 4, then 2, and then fails at offset 6.
                             if (cut && offset >= *cut) return false;  // drops the connection mid-body
                             std::size_t n = std::min({piece, length, body->size() - offset});
                             if (cut) n = std::min(n, *cut - offset);
                             if (pause.count() > 0 && offset > 0) std::this_thread::sleep_for(pause);
                             sink.write(body->data() + offset, n);
                             return true;
                           });
}

}  // namespace tovel::testing
